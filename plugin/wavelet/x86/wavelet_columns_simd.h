// The x86 forms of the column levels, written once over a vector of V::kLanes floats: the
// vector runs across the columns of a strip, so each lane carries one column through the step
// in its kernel set's order, and the strip is walked row by row. Each instruction set's file
// includes this with its own V; everything here has internal linkage, so that copies built
// with different flags never merge.
//
// V provides the type Vec, kLanes, load, store (unaligned), add, mul, set1 and prefetch.
#pragma once

#include <cstddef>

#include "wavelet/wavelet_kernels.h"

namespace quenlor {
namespace {

// Rows ahead of the one being read that are prefetched.
constexpr int kColumnPrefetchRows = 8;

template <class V>
struct ColumnTaps {
    typename V::Vec h0 = V::set1(kD4H0), h1 = V::set1(kD4H1), h2 = V::set1(kD4H2), h3 = V::set1(kD4H3),
                    nh0 = V::set1(-kD4H0), nh2 = V::set1(-kD4H2);
};

template <class V>
inline void prefetch_row(const float* row, int width) {
    for (int j = 0; j < width; j += 16) V::prefetch(row + j);
}

// Approximation row k goes over row k of the strip, which no later step reads (rows 0 and 1,
// which the last step reads, are kept first); the detail rows wait in scratch until the
// strip's last step has read the rows they replace.
template <class V, KernelSet S>
void forward_columns_simd(float* x, int stride, int n, int width, float* scratch) {
    using Vec = typename V::Vec;
    const ColumnTaps<V> t;
    alignas(32) float first[2][kMaxColumnWidth];
    for (int j = 0; j < width; j += V::kLanes) {
        V::store(first[0] + j, V::load(x + j));
        V::store(first[1] + j, V::load(x + stride + j));
    }
    const int half = n / 2;
    const std::ptrdiff_t s = stride;
    for (int k = 0; k < half; ++k) {
        const float* r0 = x + 2 * k * s;
        const float* r1 = r0 + s;
        const bool last = k + 1 == half;
        const float* r2 = last ? first[0] : r1 + s;
        const float* r3 = last ? first[1] : r1 + 2 * s;
        if (2 * k + 4 + kColumnPrefetchRows < n) {
            prefetch_row<V>(r0 + (4 + kColumnPrefetchRows) * s, width);
            prefetch_row<V>(r0 + (5 + kColumnPrefetchRows) * s, width);
        }
        float* approx = x + k * s;
        float* detail = scratch + std::ptrdiff_t(k) * width;
        for (int j = 0; j < width; j += V::kLanes) {
            const Vec x0 = V::load(r0 + j), x1 = V::load(r1 + j), x2 = V::load(r2 + j), x3 = V::load(r3 + j);
            Vec a, d;
            if constexpr (S == KernelSet::kInOrderRounding) {
                a = V::add(V::add(V::add(V::mul(t.h0, x0), V::mul(t.h1, x1)), V::mul(t.h2, x2)), V::mul(t.h3, x3));
                d = V::add(V::add(V::add(V::mul(t.h3, x0), V::mul(t.nh2, x1)), V::mul(t.nh0, x3)), V::mul(t.h1, x2));
            } else {
                a = V::add(V::add(V::mul(t.h0, x0), V::mul(t.h1, x1)), V::add(V::mul(t.h2, x2), V::mul(t.h3, x3)));
                d = V::add(V::add(V::mul(t.h3, x0), V::mul(t.nh2, x1)), V::add(V::mul(t.h1, x2), V::mul(t.nh0, x3)));
            }
            V::store(approx + j, a);
            V::store(detail + j, d);
        }
    }
    for (int k = 0; k < half; ++k) {
        float* row = x + (half + k) * s;
        const float* from = scratch + std::ptrdiff_t(k) * width;
        for (int j = 0; j < width; j += V::kLanes) V::store(row + j, V::load(from + j));
    }
}

// The approximation rows move to scratch first; output rows 2k, 2k+1 then replace rows that no
// later step reads (detail row m+k-1, which step k reads, stays below 2k only from k = m on).
template <class V>
void inverse_columns_simd(float* c, int stride, int m, int width, float* scratch) {
    using Vec = typename V::Vec;
    const ColumnTaps<V> t;
    const std::ptrdiff_t s = stride;
    for (int k = 0; k < m; ++k) {
        const float* row = c + k * s;
        float* to = scratch + std::ptrdiff_t(k) * width;
        for (int j = 0; j < width; j += V::kLanes) V::store(to + j, V::load(row + j));
    }
    for (int k = 0; k < m; ++k) {
        const int p = k == 0 ? m - 1 : k - 1;
        const float* ak = scratch + std::ptrdiff_t(k) * width;
        const float* ap = scratch + std::ptrdiff_t(p) * width;
        const float* dk = c + (m + k) * s;
        const float* dp = c + (m + p) * s;
        if (m + k + 1 + kColumnPrefetchRows < 2 * m) prefetch_row<V>(dk + (1 + kColumnPrefetchRows) * s, width);
        float* even = c + 2 * k * s;
        float* odd = even + s;
        const bool first = k < 2;
        for (int j = 0; j < width; j += V::kLanes) {
            const Vec a0 = V::load(ak + j), a1 = V::load(ap + j), d0 = V::load(dk + j), d1 = V::load(dp + j);
            Vec e, o;
            if (first) {
                e = V::add(V::add(V::add(V::mul(t.h0, a0), V::mul(t.h2, a1)), V::mul(t.h3, d0)), V::mul(t.h1, d1));
                o = V::add(V::add(V::add(V::mul(t.h1, a0), V::mul(t.h3, a1)), V::mul(t.nh2, d0)), V::mul(t.nh0, d1));
            } else {
                e = V::add(V::add(V::add(V::mul(t.h0, a0), V::mul(t.h3, d0)), V::mul(t.h2, a1)), V::mul(t.h1, d1));
                o = V::add(V::add(V::add(V::mul(t.h1, a0), V::mul(t.nh2, d0)), V::mul(t.h3, a1)), V::mul(t.nh0, d1));
            }
            V::store(even + j, e);
            V::store(odd + j, o);
        }
    }
}

}  // namespace
}  // namespace quenlor
