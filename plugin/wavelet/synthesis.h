// Synthesis: inverse wavelet levels of the filtered plane, then the output frame from the
// rebuilt luma detail and the low-band base.
#pragma once

#include <cstdint>

#include "common/kernel_table.h"
#include "common/views.h"

namespace quenlor {

// out[i] = saturate16(int32(src[i] * gain + offset)), each operation rounded to float; set 0
// rounds to nearest even, set 1 truncates toward zero. A value outside the int32 range (or
// NaN) converts to INT32_MIN and so saturates to -32768, as the packed conversion does.
// n is a multiple of 8; src is 16-byte aligned.
using ConvertColumnFn = void (*)(int n, std::int16_t* out, const float* src, float gain, float offset);
extern const KernelTable<ConvertColumnFn> convert_column;
void convert_column_scalar0(int n, std::int16_t* out, const float* src, float gain, float offset);
void convert_column_scalar1(int n, std::int16_t* out, const float* src, float gain, float offset);
// The SIMD variants behind the table.
void convert_column_sse(int n, std::int16_t* out, const float* src, float gain, float offset);
void convert_column_sse3(int n, std::int16_t* out, const float* src, float gain, float offset);

// One inverse level (half-length 400) across the rows, column by column, through the
// ColumnBuffers A and B.
void horizontal_inverse_level(int kernel_set, float* plane, float* column_a, float* column_b);

// Three inverse levels (half-lengths 64, 128, 256) along the plane rows of picture columns,
// k .. k + w - 1 with k = (800 - w) / 2, through ColumnBuffer A. Margin rows are left alone.
void vertical_inverse_levels(int kernel_set, float* plane, int w, float* column_a);

// Writes the out.w x out.h pixels of `out`: luma of `base` (laid out as `out`) plus the
// converted detail (wrapping), chroma of `base` through the ChromaCurve, optionally
// interpolated from 4:1:1. output_column: the OutputColumnBuffer (out.h / 2 values used).
void synthesize_output(int kernel_set, const PIXEL_YC* base, PictureView out, float residual_gain_y, float offset_y,
                       bool interpolate_411, const float* plane, const std::int16_t* chroma_curve,
                       std::int16_t* output_column);

}  // namespace quenlor
