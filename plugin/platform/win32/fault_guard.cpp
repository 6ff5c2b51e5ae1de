// A structured-exception frame on 32-bit Windows, written out by hand: MinGW has no __try.
// The guard pushes an exception registration record (previous record, handler) onto the
// thread's chain at fs:0 and calls the probe. Should the probe raise an exception, the handler
// resumes execution at the guard's exit with the stack pointer back at the record, so the
// guard unlinks it, restores the registers it saved and returns 0.
#include "platform/win32/fault_guard.h"

#include <windows.h>

#include "platform/platform.h"

extern "C" {
int quenlor_call_guarded(void (*probe)());
extern char quenlor_guard_resume[];
EXCEPTION_DISPOSITION quenlor_guard_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context, void*);
}

__asm__(
    ".text\n"
    ".p2align 4\n"
    "_quenlor_call_guarded:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    pushl $_quenlor_guard_handler\n"
    "    pushl %fs:0\n"
    "    movl %esp, %fs:0\n"
    "    subl $4, %esp\n"  // the probe is entered on a 16-byte aligned stack
    "    call *8(%ebp)\n"
    "    addl $4, %esp\n"
    "    movl $1, %eax\n"
    "_quenlor_guard_resume:\n"
    "    popl %fs:0\n"
    "    addl $4, %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");

extern "C" QUENLOR_ENTRY_POINT EXCEPTION_DISPOSITION quenlor_guard_handler(EXCEPTION_RECORD* record, void* frame,
                                                                           CONTEXT* context, void*) {
    constexpr DWORD kUnwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND
    if (record->ExceptionFlags & kUnwinding) return ExceptionContinueSearch;
    context->Esp = reinterpret_cast<DWORD>(frame);
    context->Eip = reinterpret_cast<DWORD>(quenlor_guard_resume);
    context->Eax = 0;
    return ExceptionContinueExecution;
}

namespace quenlor {

bool runs_without_fault(void (*probe)()) { return quenlor_call_guarded(probe) != 0; }

}  // namespace quenlor
