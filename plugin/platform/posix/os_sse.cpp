// SSE support of the operating system, on POSIX systems: the test instruction runs with
// SIGILL, SIGFPE and SIGSEGV caught.
#include <csetjmp>
#include <csignal>

#include "common/processor.h"

#if QUENLOR_X86_SIMD
namespace quenlor {
namespace {

sigjmp_buf g_sse_probe_jump;

void on_sse_fault(int) { siglongjmp(g_sse_probe_jump, 1); }

}  // namespace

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

}  // namespace quenlor
#endif
