// SSE3 form of the odd-phase kernels: set 1's analysis, its tap pairs formed with horizontal
// adds.
#include <pmmintrin.h>

#include "prefilter/dot_crawl_kernels.h"
#include "wavelet/wavelet_kernels.h"

namespace quenlor {
namespace {

alignas(16) const float kLow[4] = {kD4H0, kD4H1, kD4H2, kD4H3};

void odd_lowpass_analysis_sse3(const float* x, int n, float* y) {
    const __m128 low = _mm_load_ps(kLow);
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

}  // namespace

void init_dot_crawl_kernels_sse3(DotCrawlKernels& k, KernelSet set) {
    if (set == KernelSet::kPairwiseTruncating) k.analysis = odd_lowpass_analysis_sse3;
}

}  // namespace quenlor
