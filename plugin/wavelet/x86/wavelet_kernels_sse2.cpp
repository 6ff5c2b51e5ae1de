// SSE2 forms of the wavelet kernels: set 0's forward step, the inverse step and the copy.
#include <emmintrin.h>
#include <xmmintrin.h>

#include "wavelet/wavelet_kernels.h"
#include "wavelet/x86/wavelet_columns_simd.h"

namespace quenlor {
namespace {

// Taps broadcast to all four lanes, the negated high-pass taps as constants of their own.
alignas(16) constexpr float kTapH0[4] = {kD4H0, kD4H0, kD4H0, kD4H0};
alignas(16) constexpr float kTapH1[4] = {kD4H1, kD4H1, kD4H1, kD4H1};
alignas(16) constexpr float kTapH2[4] = {kD4H2, kD4H2, kD4H2, kD4H2};
alignas(16) constexpr float kTapH3[4] = {kD4H3, kD4H3, kD4H3, kD4H3};
alignas(16) constexpr float kTapNegH0[4] = {-kD4H0, -kD4H0, -kD4H0, -kD4H0};
alignas(16) constexpr float kTapNegH2[4] = {-kD4H2, -kD4H2, -kD4H2, -kD4H2};

struct ForwardTaps {
    __m128 h0, h1, h2, h3, nh0, nh2;
};

// Outputs k .. k+3 from v0 = x[2k .. 2k+3], v1 = x[2k+4 .. 2k+7] and v2, whose lanes 0 and 1
// are the next pair (x[2k+8], x[2k+9], or x[0], x[1] for the last step).
inline __attribute__((always_inline)) void forward_four(const ForwardTaps& t, __m128 v0, __m128 v1, __m128 v2,
                                                        float* approx, float* detail) {
    // With e_j = x[2k+2j], o_j = x[2k+2j+1]:
    const __m128 t0 = _mm_unpacklo_ps(v0, v1);  // e0 e2 o0 o2
    const __m128 t1 = _mm_unpackhi_ps(v0, v1);  // e1 e3 o1 o3
    const __m128 t2 = _mm_unpacklo_ps(v1, v2);  // e2 e4 o2 o4
    const __m128 x0 = _mm_unpacklo_ps(t0, t1);  // e0 e1 e2 e3
    const __m128 x1 = _mm_unpackhi_ps(t0, t1);  // o0 o1 o2 o3
    const __m128 x2 = _mm_unpacklo_ps(t1, t2);  // e1 e2 e3 e4
    const __m128 x3 = _mm_unpackhi_ps(t1, t2);  // o1 o2 o3 o4

    const __m128 a = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(t.h0, x0), _mm_mul_ps(t.h1, x1)), _mm_mul_ps(t.h2, x2)), _mm_mul_ps(t.h3, x3));
    const __m128 d =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(t.h3, x0), _mm_mul_ps(t.nh2, x1)), _mm_mul_ps(t.nh0, x3)),
                   _mm_mul_ps(t.h1, x2));
    _mm_store_ps(approx, a);
    _mm_store_ps(detail, d);
}

// Prefetch distance on the input stream, in floats.
constexpr int kPrefetchAhead = 64;

void wavelet_forward_step_sse2(const float* x, int n, float* y) {
    const ForwardTaps t{_mm_load_ps(kTapH0), _mm_load_ps(kTapH1),    _mm_load_ps(kTapH2),
                        _mm_load_ps(kTapH3), _mm_load_ps(kTapNegH0), _mm_load_ps(kTapNegH2)};
    const int half = n / 2;
    float* detail = y + half;
    const int last = half - 4;
    for (int k = 0; k < last; k += 4) {
        const float* p = x + 2 * k;
        _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead), _MM_HINT_NTA);
        forward_four(t, _mm_load_ps(p), _mm_load_ps(p + 4), _mm_load_ps(p + 8), y + k, detail + k);
    }
    // The last pair wraps around to x[0], x[1].
    const float* p = x + 2 * last;
    forward_four(t, _mm_load_ps(p), _mm_load_ps(p + 4), _mm_load_ps(x), y + last, detail + last);
}

// One synthesis level, four k per step: y[2k] and y[2k+1] from a[k], d[k] and their
// predecessors a[k-1], d[k-1], which are read with unaligned loads. The first step takes its
// predecessor lane 0 from a[m-1], d[m-1] and sums k = 0, 1 in their own order. The same form
// serves both kernel sets.
void wavelet_inverse_step_sse2(const float* c, int m, float* y) {
    const __m128 h0 = _mm_load_ps(kTapH0), h1 = _mm_load_ps(kTapH1), h2 = _mm_load_ps(kTapH2), h3 = _mm_load_ps(kTapH3);
    const __m128 nh0 = _mm_load_ps(kTapNegH0), nh2 = _mm_load_ps(kTapNegH2);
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

void copy_floats_sse2(float* dst, const float* src, int n) {
    for (int i = 0; i < n; i += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(src + i + kPrefetchAhead), _MM_HINT_NTA);
        const __m128 lo = _mm_load_ps(src + i);
        const __m128 hi = _mm_load_ps(src + i + 4);
        _mm_store_ps(dst + i, lo);
        _mm_store_ps(dst + i + 4, hi);
    }
}

// The column levels four columns per vector; the strips are 16-byte aligned.
struct Sse2 {
    using Vec = __m128;
    static constexpr int kLanes = 4;
    static Vec load(const float* p) { return _mm_load_ps(p); }
    static void store(float* p, Vec v) { _mm_store_ps(p, v); }
    static Vec add(Vec a, Vec b) { return _mm_add_ps(a, b); }
    static Vec mul(Vec a, Vec b) { return _mm_mul_ps(a, b); }
    static Vec set1(float v) { return _mm_set1_ps(v); }
    static void prefetch(const float* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }
};

}  // namespace

void init_wavelet_kernels_sse2(WaveletKernels& k, KernelSet set) {
    if (set == KernelSet::kInOrderRounding) k.forward_step = wavelet_forward_step_sse2;
    k.inverse_step = wavelet_inverse_step_sse2;
    k.copy_floats = copy_floats_sse2;
    k.forward_columns = set == KernelSet::kInOrderRounding ? forward_columns_simd<Sse2, KernelSet::kInOrderRounding>
                                                           : forward_columns_simd<Sse2, KernelSet::kPairwiseTruncating>;
    k.inverse_columns = inverse_columns_simd<Sse2>;
}

}  // namespace quenlor
