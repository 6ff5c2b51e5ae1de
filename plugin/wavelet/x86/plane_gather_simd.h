// The field gathers' walk over the residual, shared by their x86 forms: every column's first
// margin, then kLines lines of all columns at a time (the rows prefetched a few groups ahead),
// then the last margins. Each form supplies the conversion of kLines lines of one column.
// Everything here has internal linkage, so that copies built with different flags never merge.
#pragma once

#include <xmmintrin.h>

#include <cstddef>

#include "common/layout.h"

namespace quenlor {
namespace {

// Lines read ahead of the conversion by the prefetch.
constexpr int kGatherPrefetchLines = 16;

// Every cache line of the `count` pixels from p.
inline void prefetch_pixels(const PIXEL_YC* p, int count) {
    const char* b = reinterpret_cast<const char*>(p);
    const char* end = b + count * sizeof(PIXEL_YC);
    for (const char* c = b; c < end; c += 64) _mm_prefetch(c, _MM_HINT_T0);
    _mm_prefetch(end - 1, _MM_HINT_T0);
}

inline void fill_margin(float* out, int e, float v) {
    const __m128 f = _mm_set1_ps(v);
    for (int i = 0; i < e; i += 4) _mm_store_ps(out + i, f);
}

// lines(c, d, out): the lumas of kLines lines from pixel c, `d` pixels apart, times 4 into out.
template <int kLines, class Lines>
inline void gather_columns(const PIXEL_YC* first, int count, int n, int e, int line_distance, float* out,
                           int out_stride, Lines&& lines) {
    const std::ptrdiff_t d = line_distance;
    const std::ptrdiff_t os = out_stride;
    for (int q = 0; q < count && e > 0; ++q) fill_margin(out + q * os, e, static_cast<float>(first[q].y));
    for (int i = 0; i < n; i += kLines) {
        const PIXEL_YC* s = first + i * d;
        if (i + kGatherPrefetchLines + kLines <= n)
            for (int j = 0; j < kLines; ++j) prefetch_pixels(s + (kGatherPrefetchLines + j) * d, count);
        for (int q = 0; q < count; ++q) lines(s + q, d, out + q * os + e + i);
    }
    const PIXEL_YC* last = first + (n - 1) * d;
    for (int q = 0; q < count && e > 0; ++q) fill_margin(out + q * os + e + n, e, static_cast<float>(last[q].y));
}

}  // namespace
}  // namespace quenlor
