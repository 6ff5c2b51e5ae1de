// AVX2 forms of the wavelet kernels: eight outputs per vector, each lane summed in its kernel
// set's order with separate multiplies and adds (no fused multiply-adds). A half-length that
// is not a multiple of eight leaves four outputs, which take the portable arithmetic.
#include <immintrin.h>

#include "wavelet/wavelet_kernels.h"
#include "wavelet/x86/wavelet_columns_simd.h"

namespace quenlor {
namespace {

struct Taps {
    __m256 h0 = _mm256_set1_ps(kD4H0), h1 = _mm256_set1_ps(kD4H1), h2 = _mm256_set1_ps(kD4H2),
           h3 = _mm256_set1_ps(kD4H3), nh0 = _mm256_set1_ps(-kD4H0), nh2 = _mm256_set1_ps(-kD4H2);
};

inline __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
inline __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }

// ---- forward step ------------------------------------------------------------------------------

// Approximation and detail of one output from its four inputs, in the set's order.
template <KernelSet S>
inline void forward_sums(const Taps& t, __m256 x0, __m256 x1, __m256 x2, __m256 x3, __m256& a, __m256& d) {
    if constexpr (S == KernelSet::kInOrderRounding) {
        a = add(add(add(mul(t.h0, x0), mul(t.h1, x1)), mul(t.h2, x2)), mul(t.h3, x3));
        d = add(add(add(mul(t.h3, x0), mul(t.nh2, x1)), mul(t.nh0, x3)), mul(t.h1, x2));
    } else {
        a = add(add(mul(t.h0, x0), mul(t.h1, x1)), add(mul(t.h2, x2), mul(t.h3, x3)));
        d = add(add(mul(t.h3, x0), mul(t.nh2, x1)), add(mul(t.h1, x2), mul(t.nh0, x3)));
    }
}

// Outputs k .. k+7 from p = x + 2k (16 values) and the pair after them at q (x[2k+16],
// x[2k+17], or x[0], x[1] past the end).
template <KernelSet S>
inline void forward_eight(const Taps& t, const float* p, const float* q, __m256& a, __m256& d) {
    const __m256i even_odd = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i next = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0);
    // [e0..e3 o0..o3] and [e4..e7 o4..o7] with e_j = x[2k+2j], o_j = x[2k+2j+1].
    const __m256 lo = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p), even_odd);
    const __m256 hi = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p + 8), even_odd);
    const __m256 x0 = _mm256_permute2f128_ps(lo, hi, 0x20);
    const __m256 x1 = _mm256_permute2f128_ps(lo, hi, 0x31);
    // The same shifted by one pair.
    const __m256 x2 = _mm256_blend_ps(_mm256_permutevar8x32_ps(x0, next), _mm256_broadcast_ss(q), 0x80);
    const __m256 x3 = _mm256_blend_ps(_mm256_permutevar8x32_ps(x1, next), _mm256_broadcast_ss(q + 1), 0x80);
    forward_sums<S>(t, x0, x1, x2, x3, a, d);
}

template <KernelSet S>
void wavelet_forward_step_avx2(const float* x, int n, float* y) {
    const Taps t;
    const int half = n / 2;
    float* detail = y + half;
    const int blocks = half / 8 * 8;
    __m256 a, d;
    for (int k = 0; k < blocks; k += 8) {
        forward_eight<S>(t, x + 2 * k, 2 * k + 16 < n ? x + 2 * k + 16 : x, a, d);
        _mm256_storeu_ps(y + k, a);
        _mm256_storeu_ps(detail + k, d);
    }
    if (blocks < half) {
        // The last four outputs: their eight inputs, then x[0], x[1]; the other lanes unused.
        alignas(32) float rest[16] = {};
        for (int i = 0; i < 8; ++i) rest[i] = x[2 * blocks + i];
        rest[8] = x[0];
        rest[9] = x[1];
        forward_eight<S>(t, rest, x, a, d);
        _mm_storeu_ps(y + blocks, _mm256_castps256_ps128(a));
        _mm_storeu_ps(detail + blocks, _mm256_castps256_ps128(d));
    }
}

// ---- inverse step ------------------------------------------------------------------------------

// y[2k], y[2k+1] for k >= 2 from a[k], d[k] and their predecessors.
inline void inverse_sums(const Taps& t, __m256 ak, __m256 dk, __m256 ap, __m256 dp, __m256& even, __m256& odd) {
    even = add(add(add(mul(t.h0, ak), mul(t.h3, dk)), mul(t.h2, ap)), mul(t.h1, dp));
    odd = add(add(add(mul(t.h1, ak), mul(t.nh2, dk)), mul(t.h3, ap)), mul(t.nh0, dp));
}

// Interleaves the eight even and odd outputs of k .. k+7 into y[2k .. 2k+16).
inline void store_pairs(float* y, __m256 even, __m256 odd) {
    const __m256 lo = _mm256_unpacklo_ps(even, odd);  // e0 o0 e1 o1 | e4 o4 e5 o5
    const __m256 hi = _mm256_unpackhi_ps(even, odd);  // e2 o2 e3 o3 | e6 o6 e7 o7
    _mm256_storeu_ps(y, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(y + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

// The same form serves both kernel sets.
void wavelet_inverse_step_avx2(const float* c, int m, float* y) {
    const Taps t;
    const float* a = c;
    const float* d = c + m;
    __m256 even, odd;
    {
        // k = 0 .. 7: the predecessor of k = 0 is a[m-1], d[m-1]; k = 0, 1 sum in their own order.
        const __m256i previous = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
        const __m256 ak = _mm256_loadu_ps(a), dk = _mm256_loadu_ps(d);
        const __m256 ap = _mm256_blend_ps(_mm256_permutevar8x32_ps(ak, previous), _mm256_broadcast_ss(a + m - 1), 0x01);
        const __m256 dp = _mm256_blend_ps(_mm256_permutevar8x32_ps(dk, previous), _mm256_broadcast_ss(d + m - 1), 0x01);
        inverse_sums(t, ak, dk, ap, dp, even, odd);
        const __m256 even_first = add(add(add(mul(t.h0, ak), mul(t.h2, ap)), mul(t.h3, dk)), mul(t.h1, dp));
        const __m256 odd_first = add(add(add(mul(t.h1, ak), mul(t.h3, ap)), mul(t.nh2, dk)), mul(t.nh0, dp));
        store_pairs(y, _mm256_blend_ps(even, even_first, 0x03), _mm256_blend_ps(odd, odd_first, 0x03));
    }
    const int blocks = m / 8 * 8;
    for (int k = 8; k < blocks; k += 8) {
        inverse_sums(t, _mm256_loadu_ps(a + k), _mm256_loadu_ps(d + k), _mm256_loadu_ps(a + k - 1),
                     _mm256_loadu_ps(d + k - 1), even, odd);
        store_pairs(y + 2 * k, even, odd);
    }
    if (blocks < m) {
        // The last four k, in the lower half of the vectors.
        const int k = blocks;
        const __m256 ak = _mm256_castps128_ps256(_mm_loadu_ps(a + k)), dk = _mm256_castps128_ps256(_mm_loadu_ps(d + k));
        const __m256 ap = _mm256_castps128_ps256(_mm_loadu_ps(a + k - 1));
        const __m256 dp = _mm256_castps128_ps256(_mm_loadu_ps(d + k - 1));
        inverse_sums(t, ak, dk, ap, dp, even, odd);
        const __m256 lo = _mm256_unpacklo_ps(even, odd), hi = _mm256_unpackhi_ps(even, odd);
        _mm256_storeu_ps(y + 2 * k, _mm256_permute2f128_ps(lo, hi, 0x20));
    }
}

// ---- copy --------------------------------------------------------------------------------------

// Prefetch distance on the source, in floats, as in the SSE2 copy.
constexpr int kPrefetchAhead = 64;

void copy_floats_avx2(float* dst, const float* src, int n) {
    for (int i = 0; i < n; i += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(src + i + kPrefetchAhead), _MM_HINT_NTA);
        _mm256_storeu_ps(dst + i, _mm256_loadu_ps(src + i));
    }
}

// The column levels eight columns per vector.
struct Avx2 {
    using Vec = __m256;
    static constexpr int kLanes = 8;
    static Vec load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, Vec v) { _mm256_storeu_ps(p, v); }
    static Vec add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
    static Vec mul(Vec a, Vec b) { return _mm256_mul_ps(a, b); }
    static Vec set1(float v) { return _mm256_set1_ps(v); }
    static void prefetch(const float* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }
};

}  // namespace

void init_wavelet_kernels_avx2(WaveletKernels& k, KernelSet set) {
    k.forward_step = set == KernelSet::kInOrderRounding ? wavelet_forward_step_avx2<KernelSet::kInOrderRounding>
                                                        : wavelet_forward_step_avx2<KernelSet::kPairwiseTruncating>;
    k.inverse_step = wavelet_inverse_step_avx2;
    k.copy_floats = copy_floats_avx2;
    k.forward_columns = set == KernelSet::kInOrderRounding ? forward_columns_simd<Avx2, KernelSet::kInOrderRounding>
                                                           : forward_columns_simd<Avx2, KernelSet::kPairwiseTruncating>;
    k.inverse_columns = inverse_columns_simd<Avx2>;
}

}  // namespace quenlor
