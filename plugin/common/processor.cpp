/*
 * Settles how far the filter may use the processor. What the hardware reports is lowered first by
 * the operating-system test and then by the user's caps from the environment. Mode and instruction
 * set are limited separately, each by taking the smaller value, so a cap can lower support but not
 * raise it.
 */
#include "common/processor.h"

#include <algorithm>
#include <cstdlib>

#include "common/kernel_table.h"
#include "cpu_cap.h"

namespace quenlor {

#if !QUENLOR_X86_SIMD
// Built with the portable kernels only: both kernel sets are available, and there is no SSE
// to test for. (The x86 queries live with the x86 forms.)
ProcessorSupport query_processor() { return {kModeSse3, InstructionSet::kPortable}; }
bool os_supports_sse() { return true; }
#endif

const char* instruction_set_name(InstructionSet isa) {
    switch (isa) {
        case InstructionSet::kPortable:
            return "portable";
        case InstructionSet::kSse2:
            return "sse2";
        case InstructionSet::kSse3:
            return "sse3";
        case InstructionSet::kAvx2:
            return "avx2";
        case InstructionSet::kAvx512:
            return "avx512";
    }
    return "?";
}

ProcessorSupport processor_cap() {
    ProcessorSupport cap{kModeSse3, kHighestInstructionSet};
    const char* v = std::getenv(cpucap::kVariable);
    if (v == nullptr) return cap;
    const unsigned words = cpucap::parse(v).known;
    if (words & cpucap::kNone) cap.mode = kModeNone;
    // Taking the minimum lets words combine in any order with the strictest winning: "none,sse"
    // stays at mode 0, and "avx2,sse" ends at kSse2.
    if (words & cpucap::kSse) {
        cap.mode = std::min<int>(cap.mode, kModeSse);
        cap.isa = std::min(cap.isa, InstructionSet::kSse2);
    }
    if (words & cpucap::kSse3) cap.isa = std::min(cap.isa, InstructionSet::kSse3);
    if (words & cpucap::kAvx2) cap.isa = std::min(cap.isa, InstructionSet::kAvx2);
    if (words & cpucap::kAvx512) cap.isa = std::min(cap.isa, InstructionSet::kAvx512);
    if (words & cpucap::kPortable) cap.isa = InstructionSet::kPortable;
    return cap;
}

ProcessorSupport select_processor_support() {
    ProcessorSupport s = query_processor();
    // The mode is checked first so that the SSE trial is skipped when the processor reports none.
    if (s.mode > 0 && !os_supports_sse()) s = {kModeNone, InstructionSet::kPortable};
    const ProcessorSupport cap = processor_cap();
    return {std::min(s.mode, cap.mode), std::min(s.isa, cap.isa)};
}

}  // namespace quenlor
