// Kernel set 1 of the odd-phase kernels: the analysis forms its tap pairs with horizontal
// adds; both load their constants with the SSE3 unaligned load.
#include <pmmintrin.h>

#include "prefilter/dot_crawl_kernels.h"
#include "wavelet/wavelet_kernels.h"

namespace quenlor {
namespace {

alignas(16) const float kLow[4] = {kD4H0, kD4H1, kD4H2, kD4H3};
alignas(16) const float kSynNear[4] = {kD4H1, kD4H0, kD4H1, kD4H0};
alignas(16) const float kSynFar[4] = {kD4H3, kD4H2, kD4H3, kD4H2};

inline __m128 load_constant(const float* c) {
    return _mm_castsi128_ps(_mm_lddqu_si128(reinterpret_cast<const __m128i*>(c)));
}

}  // namespace

void odd_lowpass_analysis_sse3(const float* x, int n, float* y) {
    const __m128 low = load_constant(kLow);
    const int blocks = n / 8 - 1;  // outputs 0 .. n/2 - 5
    for (int q = 0; q < blocks; ++q) {
        const float* p = x + 8 * q + 1;
        // Products of output 4q + i in lane order h0, h1, h2, h3.
        const __m128 p0 = _mm_mul_ps(low, _mm_loadu_ps(p));
        const __m128 p1 = _mm_mul_ps(low, _mm_loadu_ps(p + 2));
        const __m128 p2 = _mm_mul_ps(low, _mm_loadu_ps(p + 4));
        const __m128 p3 = _mm_mul_ps(low, _mm_loadu_ps(p + 6));
        // (h0 x1 + h1 x2) + (h2 x3 + h3 x4) per output.
        _mm_store_ps(y + 4 * q, _mm_hadd_ps(_mm_hadd_ps(p0, p1), _mm_hadd_ps(p2, p3)));
    }
    odd_lowpass_analysis_tail(x, n, y);
}

void odd_lowpass_synthesis_sse3(const float* a, int m, float* y) {
    const __m128 near = load_constant(kSynNear), far = load_constant(kSynFar);
    for (int q = 1; q < m / 2 - 1; ++q) {
        const __m128 v = _mm_loadu_ps(a + 2 * q - 2);                   // a[2q-2 .. 2q+1]
        const __m128 an = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 2, 2, 1));  // a[2q-1], a[2q], a[2q], a[2q+1]
        const __m128 af = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 1, 0));  // a[2q-2], a[2q-1], a[2q-1], a[2q]
        _mm_store_ps(y + 4 * q, _mm_add_ps(_mm_mul_ps(near, an), _mm_mul_ps(far, af)));
    }
    odd_lowpass_synthesis_ends(a, m, y);
}

}  // namespace quenlor
