// SSE2 forms of the temporal means: four positions per vector, weights without branches
// (sign-bit mask for the distance, comparison mask ANDed with the weight), results streamed
// past the cache since the plane is read back only by synthesis.
#include "temporal/temporal_kernels.h"

#include <xmmintrin.h>

#include <cstddef>
#include <type_traits>
#include <utility>

#include "common/layout.h"
#include "common/x86/reciprocal_sse2.h"
#include "temporal/temporal_forms.h"

namespace quenlor {
namespace {

// Calls f(std::integral_constant<int, d>) for d = 1 .. N in increasing order, unrolled.
template <class F, int... D>
inline void each_distance(F&& f, std::integer_sequence<int, D...>) {
    (f(std::integral_constant<int, D + 1>{}), ...);
}
template <int N, class F>
inline void for_each_distance(F&& f) {
    each_distance(f, std::make_integer_sequence<int, N>{});
}

inline __m128 abs_mask() { return _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)); }

// |x - r|: the difference with its sign bit cleared.
inline __m128 distance(__m128 x, __m128 r) { return _mm_and_ps(_mm_sub_ps(x, r), abs_mask()); }

// (t - |x - r|)^2 where |x - r| < t, else 0.
inline __m128 range_weight(__m128 x, __m128 r, __m128 t) {
    const __m128 d = distance(x, r);
    const __m128 gap = _mm_sub_ps(t, d);
    return _mm_and_ps(_mm_cmplt_ps(d, t), _mm_mul_ps(gap, gap));
}

// t - |x - r| where |x - r| < t, else 0.
inline __m128 linear_weight(__m128 x, __m128 r, __m128 t) {
    const __m128 d = distance(x, r);
    return _mm_and_ps(_mm_cmplt_ps(d, t), _mm_sub_ps(t, d));
}

inline void prefetch(const float* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }

// Range-weighted mean of the window at offset off against the current value c: centre
// 2^N t^2, distance d 2^(N-d) W. Leaves num and den for the caller to finish.
template <int N, bool kHalving>
inline void range_mean(const WindowPlanes& planes, std::size_t off, __m128 c, __m128 ref, __m128 t, __m128 q,
                       __m128& num, __m128& den) {
    num = _mm_mul_ps(c, q);
    num = _mm_add_ps(num, num);
    den = _mm_add_ps(q, q);
    for_each_distance<N>([&](auto dc) {
        constexpr int d = decltype(dc)::value;
        const __m128 xm = _mm_load_ps(planes.plane[2 * (d - 1)] + off);
        const __m128 xp = _mm_load_ps(planes.plane[2 * (d - 1) + 1] + off);
        const __m128 wm = range_weight(xm, ref, t);
        const __m128 wp = range_weight(xp, ref, t);
        den = _mm_add_ps(den, wm);
        den = _mm_add_ps(den, wp);
        num = _mm_add_ps(num, _mm_mul_ps(wm, xm));
        num = _mm_add_ps(num, _mm_mul_ps(wp, xp));
        if constexpr (kHalving && d < N) {
            num = _mm_add_ps(num, num);
            den = _mm_add_ps(den, den);
        }
    });
}

template <int N, bool kRunning>
void base_mean(int row_begin, int row_end, float* result, const WindowPlanes& planes, float threshold,
               float* running_row) {
    const float* current = planes.plane[2 * N];
    const __m128 t = _mm_set1_ps(threshold);
    const __m128 q = _mm_mul_ps(t, t);
    if constexpr (kRunning)
        for (int j = 0; j < kBasePositions; j += 4) _mm_store_ps(running_row + j, _mm_load_ps(current + j));
    for (int i = row_begin; i < row_end; ++i) {
        const std::size_t row = std::size_t(i) * kPlaneStride;
        const std::size_t ahead = i + 1 < row_end ? kPlaneStride : 0;
        for (int j = 0; j < kBasePositions; j += 4) {
            const std::size_t off = row + j;
            if (j % 16 == 0) prefetch(current + off + ahead);
            const __m128 c = _mm_load_ps(current + off);
            __m128 num, den;
            range_mean<N, true>(planes, off, c, c, t, q, num, den);
            if constexpr (kRunning) {
                const __m128 s = _mm_load_ps(running_row + j);
                __m128 w = range_weight(s, c, t);
                for (int k = 1; k < N; ++k) w = _mm_add_ps(w, w);
                den = _mm_add_ps(den, w);
                num = _mm_add_ps(num, _mm_mul_ps(w, s));
            }
            const __m128 out = _mm_mul_ps(num, reciprocal_estimate_ps(den));
            _mm_stream_ps(result + off, out);
            if constexpr (kRunning) _mm_store_ps(running_row + j, out);
        }
    }
    _mm_sfence();
}

template <int N, bool kAnime>
void detail_mean(int n, float* result, const WindowPlanes& planes, float threshold, int level) {
    if (level < 1 || level > 3) return;
    const int begin = kPlaneStride >> level;
    const int end = 2 * begin;
    const float* current = planes.plane[2 * N];
    const __m128 t = _mm_set1_ps(threshold);
    const __m128 q = _mm_mul_ps(t, t);
    for (int i = 0; i < n; ++i) {
        const std::size_t row = std::size_t(i) * kPlaneStride;
        const std::size_t ahead = i + 1 < n ? kPlaneStride : 0;
        for (int j = begin; j < end; j += 4) {
            const std::size_t off = row + j;
            if (j % 16 == 0) prefetch(current + off + ahead);
            const __m128 c = _mm_load_ps(current + off);

            // Pass 1: linear weights against the current value, all distances alike.
            __m128 num = _mm_mul_ps(c, t);
            __m128 den = t;
            for_each_distance<N>([&](auto dc) {
                constexpr int d = decltype(dc)::value;
                const __m128 xm = _mm_load_ps(planes.plane[2 * (d - 1)] + off);
                const __m128 xp = _mm_load_ps(planes.plane[2 * (d - 1) + 1] + off);
                const __m128 vm = linear_weight(xm, c, t);
                const __m128 vp = linear_weight(xp, c, t);
                den = _mm_add_ps(den, vm);
                den = _mm_add_ps(den, vp);
                num = _mm_add_ps(num, _mm_mul_ps(vm, xm));
                num = _mm_add_ps(num, _mm_mul_ps(vp, xp));
            });
            __m128 m = _mm_mul_ps(num, reciprocal_estimate_ps(den));
            if constexpr (kAnime) {
                __m128 a = _mm_and_ps(m, abs_mask());
                a = _mm_add_ps(a, a);
                m = _mm_andnot_ps(_mm_cmplt_ps(a, t), m);
            }

            // Pass 2: range weights against the estimate, the current value as centre.
            range_mean<N, !kAnime>(planes, off, c, m, t, q, num, den);
            _mm_stream_ps(result + off, _mm_mul_ps(num, reciprocal_estimate_ps(den)));
        }
    }
    _mm_sfence();
}

struct Means {
    template <int N, bool kRunning>
    static void base(int row_begin, int row_end, float* result, const WindowPlanes& planes, float t,
                     float* running_row) {
        base_mean<N, kRunning>(row_begin, row_end, result, planes, t, running_row);
    }
    template <int N, bool kAnime>
    static void detail(int n, float* result, const WindowPlanes& planes, float t, int level) {
        detail_mean<N, kAnime>(n, result, planes, t, level);
    }
};

}  // namespace

void init_temporal_kernels_sse2(TemporalKernels& k) { k = TemporalFormsOf<Means>::kernels(); }

}  // namespace quenlor
