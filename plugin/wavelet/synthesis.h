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

// Three inverse levels (half-lengths 64, 128, 256) along the plane rows of picture columns,
// k .. k + w - 1 with k = (800 - w) / 2, through ColumnBuffer A. Margin rows are left alone.
void vertical_inverse_levels(const WaveletKernels& wavelet, float* plane, int w, float* column_a);

// Writes the out.w x out.h pixels of `out`: luma of `base` (laid out as `out`) plus the
// converted detail (wrapping), chroma of `base` through the ChromaCurve, optionally
// interpolated from 4:1:1.
void synthesize_output(const ConvertKernels& convert, const PIXEL_YC* base, PictureView out, float residual_gain_y,
                       float offset_y, bool interpolate_411, const float* plane, const std::int16_t* chroma_curve);

}  // namespace quenlor
