// The detail's conversion to 16-bit integers, the one step where the kernel sets differ by
// more than summation order.
#pragma once

#include <cstdint>

#include "common/kernel_table.h"

namespace quenlor {

// out[i] = saturate16(int32(src[i] * gain + offset)), each operation rounded to float; set 0
// rounds to nearest even, set 1 truncates toward zero. A value outside the int32 range (or
// NaN) converts to INT32_MIN and so saturates to -32768, as the packed conversion does.
// n is a multiple of 8; src is 16-byte aligned.
using ConvertColumnFn = void (*)(int n, std::int16_t* out, const float* src, float gain, float offset);

struct ConvertKernels {
    ConvertColumnFn convert_column;  // differs between the kernel sets
};
void init_convert_kernels(ConvertKernels& k, KernelSet set, InstructionSet isa);

// Portable forms of set 0 and set 1.
void convert_column_scalar0(int n, std::int16_t* out, const float* src, float gain, float offset);
void convert_column_scalar1(int n, std::int16_t* out, const float* src, float gain, float offset);

void init_convert_kernels_sse2(ConvertKernels& k, KernelSet set);
void init_convert_kernels_avx2(ConvertKernels& k, KernelSet set);

}  // namespace quenlor
