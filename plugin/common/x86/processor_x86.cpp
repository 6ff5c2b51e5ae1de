// Processor support on x86: CPUID, in builds with the x86 forms. The operating-system test is
// the platform's (platform/<system>/os_sse.cpp).
#include <cpuid.h>

#include "common/processor.h"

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

// The vector level above SSE3: AVX2 when the processor has it (CPUID leaf 7) and the operating
// system saves the SSE and AVX register state on task switches (OSXSAVE, XCR0 bits 1 and 2);
// AVX-512 (F, DQ, BW, VL) when it also saves the mask registers and all 512-bit registers
// (XCR0 bits 5, 6 and 7).
InstructionSet vector_level(unsigned leaf1_ecx) {
    const bool osxsave = leaf1_ecx & (1u << 27), avx = leaf1_ecx & (1u << 28);
    if (!osxsave || !avx) return InstructionSet::kSse3;
    unsigned xcr0_lo = 0, xcr0_hi = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0_lo & 0x6u) != 0x6u) return InstructionSet::kSse3;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return InstructionSet::kSse3;
    if (!(ebx & (1u << 5))) return InstructionSet::kSse3;
    constexpr unsigned kAvx512Bits = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);  // F, DQ, BW, VL
    constexpr unsigned kAvx512State = 0xE6u;  // SSE, AVX, opmask, upper halves of zmm0-15, zmm16-31
    if ((ebx & kAvx512Bits) == kAvx512Bits && (xcr0_lo & kAvx512State) == kAvx512State) return InstructionSet::kAvx512;
    return InstructionSet::kAvx2;
}

}  // namespace

ProcessorSupport query_processor() {
    if (!has_cpuid()) return {kModeNone, InstructionSet::kPortable};
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    const bool sse = edx & (1u << 25), sse2 = edx & (1u << 26), sse3 = ecx & 1u;
    if (!sse) return {kModeNone, InstructionSet::kPortable};
    // A processor with SSE but without SSE2 runs the portable forms, which give the same results.
    InstructionSet isa = !sse2 ? InstructionSet::kPortable : sse3 ? InstructionSet::kSse3 : InstructionSet::kSse2;
    if (isa == InstructionSet::kSse3) isa = vector_level(ecx);
    return {sse3 ? kModeSse3 : kModeSse, isa};
}

}  // namespace quenlor
