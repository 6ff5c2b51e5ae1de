// Kernel set 0: wavelet kernels for processors with SSE (baseline flags, no SSE3).
#include <emmintrin.h>
#include <xmmintrin.h>

#include "wavelet/wavelet_kernels.h"
#include "wavelet/wavelet_kernels_simd.h"

namespace quenlor {
namespace {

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
    const __m128 d = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(t.h3, x0), _mm_mul_ps(t.nh2, x1)), _mm_mul_ps(t.nh0, x3)), _mm_mul_ps(t.h1, x2));
    _mm_store_ps(approx, a);
    _mm_store_ps(detail, d);
}

// Prefetch distance on the input stream, in floats.
constexpr int kPrefetchAhead = 64;

}  // namespace

void wavelet_forward_step_sse(const float* x, int n, float* y) {
    const ForwardTaps t{_mm_load_ps(kTapH0),    _mm_load_ps(kTapH1),   _mm_load_ps(kTapH2),
                        _mm_load_ps(kTapH3),    _mm_load_ps(kTapNegH0), _mm_load_ps(kTapNegH2)};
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

void wavelet_inverse_step_sse(const float* c, int m, float* y) {
    inverse_step_body(c, m, y, [](const float* v) { return _mm_load_ps(v); });
}

void copy_floats_sse(float* dst, const float* src, int n) {
    for (int i = 0; i < n; i += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(src + i + kPrefetchAhead), _MM_HINT_NTA);
        const __m128 lo = _mm_load_ps(src + i);
        const __m128 hi = _mm_load_ps(src + i + 4);
        _mm_store_ps(dst + i, lo);
        _mm_store_ps(dst + i + 4, hi);
    }
}

}  // namespace quenlor
