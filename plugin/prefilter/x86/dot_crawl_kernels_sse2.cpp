// SSE2 forms of the odd-phase kernels: set 0's analysis with vertical adds, and the synthesis
// of both sets.
#include <xmmintrin.h>

#include "prefilter/dot_crawl_kernels.h"
#include "wavelet/wavelet_kernels.h"

namespace quenlor {
namespace {

// The tap constants are repeated across all four lanes, so one multiplication serves four outputs.
alignas(16) const float kH0s[4] = {kD4H0, kD4H0, kD4H0, kD4H0};
alignas(16) const float kH1s[4] = {kD4H1, kD4H1, kD4H1, kD4H1};
alignas(16) const float kH2s[4] = {kD4H2, kD4H2, kD4H2, kD4H2};
alignas(16) const float kH3s[4] = {kD4H3, kD4H3, kD4H3, kD4H3};
// Synthesis lanes: y[4q], y[4q+1], y[4q+2], y[4q+3].
alignas(16) const float kSynNear[4] = {kD4H1, kD4H0, kD4H1, kD4H0};
alignas(16) const float kSynFar[4] = {kD4H3, kD4H2, kD4H3, kD4H2};

// Lane i of block q computes output k = 4q + i, so each input vector holds the same tap's sample
// for four successive outputs.
void odd_lowpass_analysis_sse2(const float* x, int n, float* y) {
    const __m128 c0 = _mm_load_ps(kH0s), c1 = _mm_load_ps(kH1s), c2 = _mm_load_ps(kH2s), c3 = _mm_load_ps(kH3s);
    // For n = 512 this makes 63 blocks, outputs 0 to 251. The last one reads up to x[507], and the
    // tail writes 252 to 255.
    const int blocks = n / 8 - 1;  // outputs 0 .. n/2 - 5
    for (int q = 0; q < blocks; ++q) {
        const float* p = x + 8 * q;
        const __m128 a = _mm_load_ps(p), b = _mm_load_ps(p + 4), c = _mm_load_ps(p + 8);
        // These loads start two samples further on and are therefore unaligned. Their even and odd
        // lanes supply taps 1 and 2.
        const __m128 e = _mm_loadu_ps(p + 2), f = _mm_loadu_ps(p + 6);
        const __m128 x1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));  // x[2k+1]
        const __m128 x2 = _mm_shuffle_ps(e, f, _MM_SHUFFLE(2, 0, 2, 0));  // x[2k+2]
        const __m128 x3 = _mm_shuffle_ps(e, f, _MM_SHUFFLE(3, 1, 3, 1));  // x[2k+3]
        const __m128 x4 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 0, 2, 0));  // x[2k+4]
        // Adding one tap at a time repeats the order of odd_lowpass_analysis_scalar0; regrouping
        // could change the rounding.
        __m128 s = _mm_add_ps(_mm_mul_ps(c0, x1), _mm_mul_ps(c1, x2));
        s = _mm_add_ps(s, _mm_mul_ps(c2, x3));
        s = _mm_add_ps(s, _mm_mul_ps(c3, x4));
        _mm_store_ps(y + 4 * q, s);
    }
    odd_lowpass_analysis_tail(x, n, y);
}

void odd_lowpass_synthesis_sse2(const float* a, int m, float* y) {
    const __m128 near = _mm_load_ps(kSynNear), far = _mm_load_ps(kSynFar);
    // Each step yields two output pairs. For q = 1, v holds a[0..3], giving y[4] = h1 a[1] + h3
    // a[0] and y[5] = h0 a[2] + h2 a[1]. With m = 256 the loop covers y[4..507].
    for (int q = 1; q < m / 2 - 1; ++q) {
        const __m128 v = _mm_loadu_ps(a + 2 * q - 2);                     // a[2q-2 .. 2q+1]
        const __m128 an = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 2, 2, 1));  // a[2q-1], a[2q], a[2q], a[2q+1]
        const __m128 af = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 1, 0));  // a[2q-2], a[2q-1], a[2q-1], a[2q]
        _mm_store_ps(y + 4 * q, _mm_add_ps(_mm_mul_ps(near, an), _mm_mul_ps(far, af)));
    }
    odd_lowpass_synthesis_ends(a, m, y);
}

}  // namespace

void init_dot_crawl_kernels_sse2(DotCrawlKernels& k, KernelSet set) {
    // For the other set the analysis pointer is left as the caller set it.
    if (set == KernelSet::kInOrderRounding) k.analysis = odd_lowpass_analysis_sse2;
    k.synthesis = odd_lowpass_synthesis_sse2;
}

}  // namespace quenlor
