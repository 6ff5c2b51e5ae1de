// Processor support: which output contract the filter gives (the kernel set) and which
// instruction set its kernels run on. The two are separate values: the kernel set decides the
// result, the instruction set only how fast it comes.
#pragma once

namespace quenlor {

// 0: no usable SSE (frames come out black); 1: kernel set 0; 2: kernel set 1. On x86 the
// mode follows the processor (1 with SSE, 2 with SSE3); on a platform built with the
// portable kernels only, both kernel sets are available and the mode is 2.
enum ProcessorMode : int { kModeNone = 0, kModeSse = 1, kModeSse3 = 2 };

// The two output contracts. Their results differ in the last bits: the wavelet and odd-phase
// analysis sums run left to right or in pairs, and the detail converts to integers rounding
// to nearest or truncating toward zero.
enum class KernelSet : int { kInOrderRounding = 0, kPairwiseTruncating = 1 };

inline constexpr KernelSet kernel_set_of(int mode) {
    return mode >= kModeSse3 ? KernelSet::kPairwiseTruncating : KernelSet::kInOrderRounding;
}

// Instruction sets a kernel form may use, in ascending order. Every kernel has a portable
// form; the tables are filled with it first and then upgraded level by level.
enum class InstructionSet : int { kPortable = 0, kSse2 = 1, kSse3 = 2, kAvx2 = 3, kAvx512 = 4 };
inline constexpr InstructionSet kHighestInstructionSet = InstructionSet::kAvx512;

const char* instruction_set_name(InstructionSet isa);

// What func_init fixes for the life of the process.
struct ProcessorSupport {
    int mode;            // ProcessorMode
    InstructionSet isa;  // highest instruction set the kernels may use
};

// What this processor offers, before any cap: on x86 from CPUID (mode 0 without CPUID or SSE,
// 1 with SSE, 2 with SSE3; SSE2, SSE3, AVX2 and AVX-512 forms where present, AVX2 and AVX-512
// only when the operating system saves their registers); elsewhere mode 2 and the portable
// kernels.
ProcessorSupport query_processor();

// True when the operating system executes SSE instructions (an SSE instruction is run under a
// guard that catches any fault: platform/<system>/os_sse.cpp); always true where the filter
// has no x86 code.
bool os_supports_sse();

// Caps the user sets through QUENLOR_CPU, a comma-separated list read by the rule of
// cpucap/cpu_cap.h: "none", "sse" or "sse3" cap the mode (and with it the instruction set:
// "sse" keeps to SSE2, "sse3" to SSE3), "avx2" keeps to AVX2, "avx512" to AVX-512, "portable"
// keeps the kernels to their portable forms. Unknown words are ignored; unset caps nothing.
ProcessorSupport processor_cap();

// The processor's support, lowered by the operating-system test and by the caps.
ProcessorSupport select_processor_support();

}  // namespace quenlor
