// Kernel bodies shared by the SSE and the SSE3 kernel files; each file instantiates them with
// its own constant load. Included only by wavelet_kernels_sse*.cpp.
//
// Everything here has internal linkage on purpose: an inline function with external linkage
// compiled once with -msse3 and once without could be merged by the linker into the SSE3 copy,
// which would then run in kernel set 0.
#pragma once

#include <xmmintrin.h>

#include "wavelet/wavelet_kernels.h"

namespace quenlor {
namespace {

// Taps broadcast to all four lanes, the negated high-pass taps as constants of their own.
alignas(16) constexpr float kTapH0[4] = {kD4H0, kD4H0, kD4H0, kD4H0};
alignas(16) constexpr float kTapH1[4] = {kD4H1, kD4H1, kD4H1, kD4H1};
alignas(16) constexpr float kTapH2[4] = {kD4H2, kD4H2, kD4H2, kD4H2};
alignas(16) constexpr float kTapH3[4] = {kD4H3, kD4H3, kD4H3, kD4H3};
alignas(16) constexpr float kTapNegH0[4] = {-kD4H0, -kD4H0, -kD4H0, -kD4H0};
alignas(16) constexpr float kTapNegH2[4] = {-kD4H2, -kD4H2, -kD4H2, -kD4H2};

// One synthesis level, four k per step: y[2k] and y[2k+1] from a[k], d[k] and their
// predecessors a[k-1], d[k-1], which are read with unaligned loads. The first step takes its
// predecessor lane 0 from a[m-1], d[m-1] and sums k = 0, 1 in their own order.
// LoadConst: const float* (16-byte aligned) -> __m128.
template <class LoadConst>
inline __attribute__((always_inline)) void inverse_step_body(const float* c, int m, float* y, LoadConst load) {
    const __m128 h0 = load(kTapH0), h1 = load(kTapH1), h2 = load(kTapH2), h3 = load(kTapH3);
    const __m128 nh0 = load(kTapNegH0), nh2 = load(kTapNegH2);
    const float* a = c;
    const float* d = c + m;

    const auto store_pairs = [y](int k, __m128 even, __m128 odd) {
        _mm_store_ps(y + 2 * k, _mm_unpacklo_ps(even, odd));
        _mm_store_ps(y + 2 * k + 4, _mm_unpackhi_ps(even, odd));
    };

    {
        const __m128 ak = _mm_load_ps(a), dk = _mm_load_ps(d);
        // (last[3], last[3], k[0], k[0]) then (last[3], k[0], k[1], k[2]).
        const __m128 ta = _mm_shuffle_ps(_mm_load_ps(a + m - 4), ak, _MM_SHUFFLE(0, 0, 3, 3));
        const __m128 td = _mm_shuffle_ps(_mm_load_ps(d + m - 4), dk, _MM_SHUFFLE(0, 0, 3, 3));
        const __m128 ap = _mm_shuffle_ps(ta, ak, _MM_SHUFFLE(2, 1, 2, 0));
        const __m128 dp = _mm_shuffle_ps(td, dk, _MM_SHUFFLE(2, 1, 2, 0));

        const __m128 even_lo = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(h0, ak), _mm_mul_ps(h2, ap)), _mm_mul_ps(h3, dk)), _mm_mul_ps(h1, dp));
        const __m128 odd_lo = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(h1, ak), _mm_mul_ps(h3, ap)), _mm_mul_ps(nh2, dk)), _mm_mul_ps(nh0, dp));
        const __m128 even_hi = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(h0, ak), _mm_mul_ps(h3, dk)), _mm_mul_ps(h2, ap)), _mm_mul_ps(h1, dp));
        const __m128 odd_hi = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(h1, ak), _mm_mul_ps(nh2, dk)), _mm_mul_ps(h3, ap)), _mm_mul_ps(nh0, dp));
        // Lanes 0, 1 (k = 0, 1) from the first order, lanes 2, 3 from the second.
        store_pairs(0, _mm_shuffle_ps(even_lo, even_hi, _MM_SHUFFLE(3, 2, 1, 0)),
                    _mm_shuffle_ps(odd_lo, odd_hi, _MM_SHUFFLE(3, 2, 1, 0)));
    }

    for (int k = 4; k < m; k += 4) {
        const __m128 ak = _mm_load_ps(a + k), dk = _mm_load_ps(d + k);
        const __m128 ap = _mm_loadu_ps(a + k - 1), dp = _mm_loadu_ps(d + k - 1);
        const __m128 even = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(h0, ak), _mm_mul_ps(h3, dk)), _mm_mul_ps(h2, ap)), _mm_mul_ps(h1, dp));
        const __m128 odd = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(h1, ak), _mm_mul_ps(nh2, dk)), _mm_mul_ps(h3, ap)), _mm_mul_ps(nh0, dp));
        store_pairs(k, even, odd);
    }
}

}  // namespace
}  // namespace quenlor
