// AVX2 forms of the odd-phase kernels: eight outputs per vector, each lane summed in its
// kernel set's order (no fused multiply-adds); the wrap-around ends stay in double precision.
#include <immintrin.h>

#include "prefilter/dot_crawl_kernels.h"
#include "wavelet/wavelet_kernels.h"

namespace quenlor {
namespace {

// The even- and odd-indexed values of p[0 .. 16).
inline void split_pairs(const float* p, __m256& even, __m256& odd) {
    const __m256i even_odd = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256 lo = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p), even_odd);
    const __m256 hi = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p + 8), even_odd);
    even = _mm256_permute2f128_ps(lo, hi, 0x20);
    odd = _mm256_permute2f128_ps(lo, hi, 0x31);
}

// Outputs k .. k+7 from p = x + 2k (20 values read).
template <KernelSet S>
inline __m256 analysis_eight(const float* p) {
    const __m256 h0 = _mm256_set1_ps(kD4H0), h1 = _mm256_set1_ps(kD4H1), h2 = _mm256_set1_ps(kD4H2),
                 h3 = _mm256_set1_ps(kD4H3);
    __m256 e0, x1, x2, x3, x4, o4;
    split_pairs(p, e0, x1);      // x[2k+1]
    split_pairs(p + 2, x2, x3);  // x[2k+2], x[2k+3]
    split_pairs(p + 4, x4, o4);  // x[2k+4]
    (void)e0;
    (void)o4;
    if constexpr (S == KernelSet::kInOrderRounding)
        return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(h0, x1), _mm256_mul_ps(h1, x2)),
                                           _mm256_mul_ps(h2, x3)),
                             _mm256_mul_ps(h3, x4));
    else
        return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(h0, x1), _mm256_mul_ps(h1, x2)),
                             _mm256_add_ps(_mm256_mul_ps(h2, x3), _mm256_mul_ps(h3, x4)));
}

template <KernelSet S>
void odd_lowpass_analysis_avx2(const float* x, int n, float* y) {
    const int body = n / 2 - 4;  // outputs 0 .. n/2 - 5; the tail does the rest
    const int blocks = body / 8 * 8;
    for (int k = 0; k < blocks; k += 8) _mm256_storeu_ps(y + k, analysis_eight<S>(x + 2 * k));
    if (blocks < body) {
        // Four outputs left: their inputs x[2k+1 .. 2k+11) lie within the signal.
        alignas(32) float rest[24] = {};
        for (int i = 0; i < 12; ++i) rest[i] = x[2 * blocks + i];
        _mm_storeu_ps(y + blocks, _mm256_castps256_ps128(analysis_eight<S>(rest)));
    }
    odd_lowpass_analysis_tail(x, n, y);
}

// y[4q .. 4q+8) for two q at once, from a[2q-2 .. 2q+4): lanes y[4q+i] take a[2q-1], a[2q],
// a[2q], a[2q+1] (times h1, h0) and a[2q-2], a[2q-1], a[2q-1], a[2q] (times h3, h2), and the
// next q the same two further on.
void odd_lowpass_synthesis_avx2(const float* a, int m, float* y) {
    const __m256 near = _mm256_setr_ps(kD4H1, kD4H0, kD4H1, kD4H0, kD4H1, kD4H0, kD4H1, kD4H0);
    const __m256 far = _mm256_setr_ps(kD4H3, kD4H2, kD4H3, kD4H2, kD4H3, kD4H2, kD4H3, kD4H2);
    const __m256i near_at = _mm256_setr_epi32(1, 2, 2, 3, 3, 4, 4, 5);
    const __m256i far_at = _mm256_setr_epi32(0, 1, 1, 2, 2, 3, 3, 4);
    // q = 1 .. m/2 - 2, an even count since m is a multiple of 4; the ends do the rest.
    for (int q = 1; q < m / 2 - 1; q += 2) {
        const __m256 v = _mm256_loadu_ps(a + 2 * q - 2);
        const __m256 an = _mm256_permutevar8x32_ps(v, near_at);
        const __m256 af = _mm256_permutevar8x32_ps(v, far_at);
        _mm256_storeu_ps(y + 4 * q, _mm256_add_ps(_mm256_mul_ps(near, an), _mm256_mul_ps(far, af)));
    }
    odd_lowpass_synthesis_ends(a, m, y);
}

}  // namespace

void init_dot_crawl_kernels_avx2(DotCrawlKernels& k, KernelSet set) {
    k.analysis = set == KernelSet::kInOrderRounding ? odd_lowpass_analysis_avx2<KernelSet::kInOrderRounding>
                                                    : odd_lowpass_analysis_avx2<KernelSet::kPairwiseTruncating>;
    k.synthesis = odd_lowpass_synthesis_avx2;
}

}  // namespace quenlor
