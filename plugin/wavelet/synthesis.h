// Synthesis: inverse wavelet levels of the filtered plane, then the output frame from the
// rebuilt luma detail and the low-band base.
#pragma once

#include <cstdint>

#include "common/views.h"
#include "wavelet/convert.h"
#include "wavelet/plane_kernels.h"
#include "wavelet/wavelet_kernels.h"

namespace quenlor {

// One inverse level (half-length 400) down each of the 512 plane columns, in place, a strip
// of columns at a time.
void horizontal_inverse_level(const WaveletKernels& wavelet, float* plane);
// The same for the strips (kColumnStrip plane columns each) strip_begin .. strip_end - 1 alone.
void horizontal_inverse_strips(const WaveletKernels& wavelet, float* plane, int strip_begin, int strip_end);

// Three inverse levels (half-lengths 64, 128, 256) along the plane rows of picture columns,
// k .. k + w - 1 with k = (800 - w) / 2, through ColumnBuffer A. Margin rows are left alone.
void vertical_inverse_levels(const WaveletKernels& wavelet, float* plane, int w, float* column_a);
// The same for the plane rows of picture columns m_begin .. m_end - 1 alone.
void vertical_inverse_columns(const WaveletKernels& wavelet, float* plane, int w, float* column_a, int m_begin,
                              int m_end);

// Picture columns of the output written together (see synthesize_output).
inline constexpr int kOutputBlock = 32;
constexpr int output_blocks(int w) { return (w + kOutputBlock - 1) / kOutputBlock; }

// Writes the out.w x out.h pixels of `out`: luma of `base` (laid out as `out`) plus the
// converted detail (wrapping), chroma of `base` through the ChromaCurve, optionally
// interpolated from 4:1:1.
void synthesize_output(const ConvertKernels& convert, const PIXEL_YC* base, PictureView out, float residual_gain_y,
                       float offset_y, bool interpolate_411, const float* plane, const std::int16_t* chroma_curve);
// The same for the pixels of the blocks of kOutputBlock picture columns block_begin ..
// block_end - 1 alone, all rows; disjoint block ranges can run at the same time.
void synthesize_output_blocks(const ConvertKernels& convert, const PIXEL_YC* base, PictureView out,
                              float residual_gain_y, float offset_y, bool interpolate_411, const float* plane,
                              const std::int16_t* chroma_curve, int block_begin, int block_end);

}  // namespace quenlor
