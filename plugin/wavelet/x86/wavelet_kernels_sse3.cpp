// SSE3 form of the wavelet kernels: set 1's forward step, its tap pairs summed with
// horizontal adds.
#include <pmmintrin.h>
#include <xmmintrin.h>

#include "wavelet/wavelet_kernels.h"

namespace quenlor {
namespace {

// Pair-wise taps for the horizontal adds: lanes (2j, 2j+1) of a product vector hold the two
// products of one pair. The high-pass pairs carry -h2 and -h0 as their own constants.
alignas(16) constexpr float kLowFirst[4] = {kD4H0, kD4H1, kD4H0, kD4H1};      // h0·x0, h1·x1
alignas(16) constexpr float kLowSecond[4] = {kD4H2, kD4H3, kD4H2, kD4H3};     // h2·x2, h3·x3
alignas(16) constexpr float kHighFirst[4] = {kD4H3, -kD4H2, kD4H3, -kD4H2};   // h3·x0, -h2·x1
alignas(16) constexpr float kHighSecond[4] = {kD4H1, -kD4H0, kD4H1, -kD4H0};  // h1·x2, -h0·x3

struct PairTaps {
    __m128 low_first, low_second, high_first, high_second;
};

// Outputs k .. k+3 from v0 = x[2k .. 2k+3], v1 = x[2k+4 .. 2k+7] and v2, whose lanes 0 and 1
// are the next pair (x[2k+8], x[2k+9], or x[0], x[1] for the last step).
inline __attribute__((always_inline)) void forward_four(const PairTaps& t, __m128 v0, __m128 v1, __m128 v2,
                                                        float* approx, float* detail) {
    // The same signal shifted by one pair: x[2k+2 .. 2k+5] and x[2k+6 .. 2k+9].
    const __m128 u0 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 u1 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(1, 0, 3, 2));

    const __m128 low01 = _mm_hadd_ps(_mm_mul_ps(t.low_first, v0), _mm_mul_ps(t.low_first, v1));
    const __m128 low23 = _mm_hadd_ps(_mm_mul_ps(t.low_second, u0), _mm_mul_ps(t.low_second, u1));
    const __m128 high01 = _mm_hadd_ps(_mm_mul_ps(t.high_first, v0), _mm_mul_ps(t.high_first, v1));
    const __m128 high23 = _mm_hadd_ps(_mm_mul_ps(t.high_second, u0), _mm_mul_ps(t.high_second, u1));
    _mm_store_ps(approx, _mm_add_ps(low01, low23));
    _mm_store_ps(detail, _mm_add_ps(high01, high23));
}

void wavelet_forward_step_sse3(const float* x, int n, float* y) {
    const PairTaps t{_mm_load_ps(kLowFirst), _mm_load_ps(kLowSecond), _mm_load_ps(kHighFirst),
                     _mm_load_ps(kHighSecond)};
    const int half = n / 2;
    float* detail = y + half;
    const int last = half - 4;
    for (int k = 0; k < last; k += 4) {
        const float* p = x + 2 * k;
        forward_four(t, _mm_load_ps(p), _mm_load_ps(p + 4), _mm_load_ps(p + 8), y + k, detail + k);
    }
    // The last pair wraps around to x[0], x[1].
    const float* p = x + 2 * last;
    forward_four(t, _mm_load_ps(p), _mm_load_ps(p + 4), _mm_load_ps(x), y + last, detail + last);
}

}  // namespace

void init_wavelet_kernels_sse3(WaveletKernels& k, KernelSet set) {
    if (set == KernelSet::kPairwiseTruncating) k.forward_step = wavelet_forward_step_sse3;
}

}  // namespace quenlor
