// The SIMD forms' portable twins, and how they compute. PIXEL_YC pictures -> planes of code
// values, for the writers: the codes of luma_from_yc and chroma_from_yc by multiply and shift,
// and chroma means by shift wherever the pixels a sample covers are a power of two in number.
// Planes -> pictures, for the readers: the values of luma_to_yc and chroma_to_yc, from tables
// in the twin and computed exactly in the SIMD form.
#pragma once

#include <algorithm>

#include "video/yc_convert.h"

namespace quenlor::app {

// value * span / 4096 rounded half away from zero, plus the code of zero, clamped to the codes:
// exactly luma_from_yc (zero 16, span 219) or chroma_from_yc (zero 128, span 224). The product
// stays below 2^31 for every 16-bit value up to 16 bits a sample.
inline int code_of(int value, int bit_depth, int zero, int span) {
    const int s = bit_depth - 8;
    const int a = value * (span << s);
    const int rounded = a >= 0 ? (a + 2048) >> 12 : -((2048 - a) >> 12);
    return std::clamp(rounded + (zero << s), 0, (1 << bit_depth) - 1);
}

// sum / 2^log2_count rounded half away from zero.
inline int rounded_mean(int sum, int log2_count) {
    const int half = (1 << log2_count) >> 1;
    return sum >= 0 ? (sum + half) >> log2_count : -((half - sum) >> log2_count);
}

// The portable form of yc_to_planes, with the same results.
void yc_to_planes_scalar(const PlaneLayout& layout, const PIXEL_YC* src, int stride, int width, int height, bool fields,
                         const PlaneRefs& planes);

// The portable form of planes_to_yc, with the same results.
void planes_to_yc_scalar(const PlaneLayout& layout, const PlaneRefs& planes, int width, int height, bool fields,
                         PIXEL_YC* dst, int stride);
// Rows [begin, end) of it.
void planes_to_yc_rows_scalar(const PlaneLayout& layout, const PlaneRefs& planes, int width, int height, bool fields,
                              PIXEL_YC* dst, int stride, int begin, int end);

// Luma rows of a slice where the conversions run on a pool.
inline constexpr int kSliceRows = 16;

}  // namespace quenlor::app
