// The output's conversions: the detail's to 16-bit integers, the one step where the kernel
// sets differ by more than summation order, and the chroma's through the ChromaCurve.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/kernel_table.h"
#include "common/layout.h"

namespace quenlor {

// out[i] = saturate16(int32(src[i] * gain + offset)), each operation rounded to float; set 0
// rounds to nearest even, set 1 truncates toward zero. A value outside the int32 range (or
// NaN) converts to INT32_MIN and so saturates to -32768, as the packed conversion does.
// n is a multiple of 8; src is 16-byte aligned.
using ConvertColumnFn = void (*)(int n, std::int16_t* out, const float* src, float gain, float offset);

// The curve is defined for chroma -4094 .. 4094 and flat at its ends (magnitudes from 2047 on
// all map to the same value), while the base picture may carry any 16-bit chroma. Clamping
// continues that flat end, so an out-of-range chroma gives what its nearest defined value
// gives, and the lookup never leaves the defined entries.
inline std::int16_t curve_at(const std::int16_t* curve, std::int32_t v) {
    return curve[std::clamp<std::int32_t>(v, -4094, 4094) + kChromaCurveZero];
}

// edit[x].cb = curve_at(curve, base[x].cb), the same for cr, for x < count; luma is left alone.
using CurveChromaFn = void (*)(int count, const PIXEL_YC* base, PIXEL_YC* edit, const std::int16_t* curve);

struct ConvertKernels {
    ConvertColumnFn convert_column;  // differs between the kernel sets
    CurveChromaFn curve_chroma;      // the same in both
};
void init_convert_kernels(ConvertKernels& k, KernelSet set, InstructionSet isa);

// Portable forms of set 0 and set 1.
void convert_column_scalar0(int n, std::int16_t* out, const float* src, float gain, float offset);
void convert_column_scalar1(int n, std::int16_t* out, const float* src, float gain, float offset);
void curve_chroma_scalar(int count, const PIXEL_YC* base, PIXEL_YC* edit, const std::int16_t* curve);

void init_convert_kernels_sse2(ConvertKernels& k, KernelSet set);
void init_convert_kernels_avx2(ConvertKernels& k, KernelSet set);

}  // namespace quenlor
