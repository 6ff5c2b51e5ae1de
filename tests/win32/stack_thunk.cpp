#include "win32/stack_thunk.h"

#include <vector>

// quenlor_call_offset(fn, args, count, offset): aligns the stack to 16, steps down so that after
// the arguments and the return address are pushed the callee sees esp == 12 - offset (mod 16),
// pushes the arguments last to first and calls. esp is restored from ebp, so the callee may pop
// its arguments (__stdcall) or leave them (__cdecl).
extern "C" std::uint32_t quenlor_call_offset(const void* fn, const std::uint32_t* args, int count, int offset);

__asm__(
    ".text\n"
    ".p2align 4\n"
    "_quenlor_call_offset:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 12(%ebp), %esi\n"  // args
    "    movl 16(%ebp), %ecx\n"  // count
    "    movl 20(%ebp), %edx\n"  // offset
    "    movl %ecx, %eax\n"
    "    shll $2, %eax\n"
    "    subl %eax, %edx\n"
    "    andl $15, %edx\n"  // (offset - 4 * count) mod 16
    "    andl $-16, %esp\n"
    "    subl %edx, %esp\n"
    "1:  testl %ecx, %ecx\n"
    "    jz 2f\n"
    "    decl %ecx\n"
    "    pushl (%esi,%ecx,4)\n"
    "    jmp 1b\n"
    "2:  call *8(%ebp)\n"
    "    leal -8(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebp\n"
    "    ret\n");

namespace quenlor::win32test {

std::uint32_t call_with_stack_offset(int offset, const void* fn, std::initializer_list<std::uint32_t> args) {
    const std::vector<std::uint32_t> words(args);
    return quenlor_call_offset(fn, words.data(), static_cast<int>(words.size()), offset);
}

}  // namespace quenlor::win32test
