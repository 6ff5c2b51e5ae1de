// Synthesis: inverse wavelet levels of the filtered plane, then the output frame from the
// rebuilt luma detail and the low-band base in ycp_temp.
#pragma once

#include <cstdint>

#include "cpu/kernel_table.h"
#include "sdk/filter_api.h"

namespace quenlor {

// out[i] = saturate(int(src[i] * gain + offset)); set 0 rounds to nearest even, set 1 truncates.
using ConvertColumnFn = void (*)(int n, std::int16_t* out, const float* src, float gain, float offset);
extern const KernelTable<ConvertColumnFn> convert_column;
void convert_column_scalar0(int n, std::int16_t* out, const float* src, float gain, float offset);
void convert_column_scalar1(int n, std::int16_t* out, const float* src, float gain, float offset);

// One inverse level (half-length 400) across the rows, column by column.
void horizontal_inverse_level(int kernel_set, float* plane, float* column_a, float* column_b);

// Three inverse levels (half-lengths 64, 128, 256) along the plane rows of picture columns.
void vertical_inverse_levels(int kernel_set, float* plane, int w, float* column_a);

// Writes w x h pixels (h from fpip) of ycp_edit: luma of ycp_temp plus the converted detail,
// chroma of ycp_temp through the ChromaCurve, optionally interpolated from 4:1:1.
void synthesize_output(int kernel_set, int w, FILTER_PROC_INFO* fpip, float residual_gain_y, float offset_y,
                       bool interpolate_411, const float* plane, const std::int16_t* chroma_curve,
                       std::int16_t* output_column);

}  // namespace quenlor
