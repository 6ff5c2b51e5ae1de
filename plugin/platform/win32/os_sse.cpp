// SSE support of the operating system, on Windows: the test instruction runs under a
// structured-exception frame; a system that has not enabled SSE raises an illegal-instruction
// exception, and any other exception counts as a failure too.
#include "common/processor.h"
#include "platform/win32/fault_guard.h"

#if QUENLOR_X86_SIMD
namespace quenlor {
namespace {

void sse_test_instruction() { __asm__ volatile("xorps %%xmm0, %%xmm0" ::: "xmm0"); }

}  // namespace

bool os_supports_sse() { return runs_without_fault(sse_test_instruction); }

}  // namespace quenlor
#endif
