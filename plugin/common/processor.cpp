#include "common/processor.h"

#include <cpuid.h>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace quenlor {
namespace {

// The ID flag (bit 21 of the flags register) can be toggled exactly when CPUID exists.
// On x86-64 the pushes would land in the red zone below the stack pointer, where the compiler
// may keep locals, so the stack pointer steps over it first (lea leaves the flags alone).
bool has_cpuid() {
    unsigned long before = 0, after = 0;
    __asm__ volatile(
#ifdef __x86_64__
        "lea -128(%%rsp), %%rsp\n\t"
#endif
        "pushf\n\t"
        "pop %0\n\t"
        "mov %0, %1\n\t"
        "xor $0x200000, %1\n\t"
        "push %1\n\t"
        "popf\n\t"
        "pushf\n\t"
        "pop %1\n\t"
        "push %0\n\t"
        "popf\n\t"
#ifdef __x86_64__
        "lea 128(%%rsp), %%rsp\n\t"
#endif
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
    return ((before ^ after) & 0x200000ul) != 0;
}

sigjmp_buf g_sse_probe_jump;

void on_sse_fault(int) { siglongjmp(g_sse_probe_jump, 1); }

}  // namespace

int query_processor_level() {
    if (!has_cpuid()) return 0;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    if (!(edx & (1u << 25))) return 0;
    return (ecx & 1u) ? 2 : 1;
}

bool os_supports_sse() {
    struct sigaction guard {}, old_ill {}, old_fpe {}, old_segv {};
    guard.sa_handler = on_sse_fault;
    sigemptyset(&guard.sa_mask);
    sigaction(SIGILL, &guard, &old_ill);
    sigaction(SIGFPE, &guard, &old_fpe);
    sigaction(SIGSEGV, &guard, &old_segv);
    volatile bool ok = false;
    if (sigsetjmp(g_sse_probe_jump, 1) == 0) {
        __asm__ volatile("xorps %%xmm0, %%xmm0" ::: "xmm0");
        ok = true;
    }
    sigaction(SIGILL, &old_ill, nullptr);
    sigaction(SIGFPE, &old_fpe, nullptr);
    sigaction(SIGSEGV, &old_segv, nullptr);
    return ok;
}

int processor_mode_cap() {
    const char* v = std::getenv("QUENLOR_CPU");
    if (v == nullptr) return kModeSse3;
    if (std::strcmp(v, "none") == 0) return kModeNone;
    if (std::strcmp(v, "sse") == 0) return kModeSse;
    return kModeSse3;
}

int select_processor_mode() {
    int level = query_processor_level();
    if (level > 0 && !os_supports_sse()) level = 0;
    const int cap = processor_mode_cap();
    return level < cap ? level : cap;
}

}  // namespace quenlor
