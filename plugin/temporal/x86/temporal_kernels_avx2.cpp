// AVX2 forms of the temporal means: the SSE2 forms' lane arithmetic eight positions per vector
// (no fused multiply-adds: each product and sum is rounded as in the portable form). Results are
// streamed past the cache where the result plane is 32-byte aligned, else stored.
#include "temporal/temporal_kernels.h"

#include <immintrin.h>

#include <cstdint>

#include <cstddef>
#include <type_traits>
#include <utility>

#include "common/layout.h"
#include "common/reciprocal.h"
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

inline __m256 abs_mask() { return _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)); }

// The reciprocal estimate of the other forms: the quotient with its low bits cleared.
inline __m256 reciprocal_estimate_ps(__m256 x) {
    const __m256 mask = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(kReciprocalMask)));
    return _mm256_and_ps(_mm256_div_ps(_mm256_set1_ps(1.0f), x), mask);
}

inline __m256 less_than(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }

// Streams where the address allows it; the stored values are the same either way.
inline void store_result(float* p, __m256 v, bool aligned) {
    if (aligned)
        _mm256_stream_ps(p, v);
    else
        _mm256_storeu_ps(p, v);
}

inline bool aligned32(const float* p) { return reinterpret_cast<std::uintptr_t>(p) % 32 == 0; }

// |x - r|: the difference with its sign bit cleared.
inline __m256 distance(__m256 x, __m256 r) { return _mm256_and_ps(_mm256_sub_ps(x, r), abs_mask()); }

// (t - |x - r|)^2 where |x - r| < t, else 0.
inline __m256 range_weight(__m256 x, __m256 r, __m256 t) {
    const __m256 d = distance(x, r);
    const __m256 gap = _mm256_sub_ps(t, d);
    return _mm256_and_ps(less_than(d, t), _mm256_mul_ps(gap, gap));
}

// t - |x - r| where |x - r| < t, else 0.
inline __m256 linear_weight(__m256 x, __m256 r, __m256 t) {
    const __m256 d = distance(x, r);
    return _mm256_and_ps(less_than(d, t), _mm256_sub_ps(t, d));
}

inline void prefetch(const float* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }

// Range-weighted mean of the window at offset off against the current value c: centre
// 2^N t^2, distance d 2^(N-d) W. Leaves num and den for the caller to finish.
template <int N, bool kHalving>
inline void range_mean(const WindowPlanes& planes, std::size_t off, __m256 c, __m256 ref, __m256 t, __m256 q,
                       __m256& num, __m256& den) {
    num = _mm256_mul_ps(c, q);
    num = _mm256_add_ps(num, num);
    den = _mm256_add_ps(q, q);
    for_each_distance<N>([&](auto dc) {
        constexpr int d = decltype(dc)::value;
        const __m256 xm = _mm256_loadu_ps(planes.plane[2 * (d - 1)] + off);
        const __m256 xp = _mm256_loadu_ps(planes.plane[2 * (d - 1) + 1] + off);
        const __m256 wm = range_weight(xm, ref, t);
        const __m256 wp = range_weight(xp, ref, t);
        den = _mm256_add_ps(den, wm);
        den = _mm256_add_ps(den, wp);
        num = _mm256_add_ps(num, _mm256_mul_ps(wm, xm));
        num = _mm256_add_ps(num, _mm256_mul_ps(wp, xp));
        if constexpr (kHalving && d < N) {
            num = _mm256_add_ps(num, num);
            den = _mm256_add_ps(den, den);
        }
    });
}

template <int N, bool kRunning>
void base_mean(int row_begin, int row_end, float* result, const WindowPlanes& planes, float threshold,
               float* running_row) {
    const float* current = planes.plane[2 * N];
    const __m256 t = _mm256_set1_ps(threshold);
    const __m256 q = _mm256_mul_ps(t, t);
    const bool aligned = aligned32(result);
    if constexpr (kRunning)
        for (int j = 0; j < kBasePositions; j += 8) _mm256_storeu_ps(running_row + j, _mm256_loadu_ps(current + j));
    for (int i = row_begin; i < row_end; ++i) {
        const std::size_t row = std::size_t(i) * kPlaneStride;
        const std::size_t ahead = i + 1 < row_end ? kPlaneStride : 0;
        for (int j = 0; j < kBasePositions; j += 8) {
            const std::size_t off = row + j;
            if (j % 16 == 0) prefetch(current + off + ahead);
            const __m256 c = _mm256_loadu_ps(current + off);
            __m256 num, den;
            range_mean<N, true>(planes, off, c, c, t, q, num, den);
            if constexpr (kRunning) {
                const __m256 s = _mm256_loadu_ps(running_row + j);
                __m256 w = range_weight(s, c, t);
                for (int k = 1; k < N; ++k) w = _mm256_add_ps(w, w);
                den = _mm256_add_ps(den, w);
                num = _mm256_add_ps(num, _mm256_mul_ps(w, s));
            }
            const __m256 out = _mm256_mul_ps(num, reciprocal_estimate_ps(den));
            store_result(result + off, out, aligned);
            if constexpr (kRunning) _mm256_storeu_ps(running_row + j, out);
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
    const __m256 t = _mm256_set1_ps(threshold);
    const __m256 q = _mm256_mul_ps(t, t);
    const bool aligned = aligned32(result);
    for (int i = 0; i < n; ++i) {
        const std::size_t row = std::size_t(i) * kPlaneStride;
        const std::size_t ahead = i + 1 < n ? kPlaneStride : 0;
        for (int j = begin; j < end; j += 8) {
            const std::size_t off = row + j;
            if (j % 16 == 0) prefetch(current + off + ahead);
            const __m256 c = _mm256_loadu_ps(current + off);

            // Pass 1: linear weights against the current value, all distances alike.
            __m256 num = _mm256_mul_ps(c, t);
            __m256 den = t;
            for_each_distance<N>([&](auto dc) {
                constexpr int d = decltype(dc)::value;
                const __m256 xm = _mm256_loadu_ps(planes.plane[2 * (d - 1)] + off);
                const __m256 xp = _mm256_loadu_ps(planes.plane[2 * (d - 1) + 1] + off);
                const __m256 vm = linear_weight(xm, c, t);
                const __m256 vp = linear_weight(xp, c, t);
                den = _mm256_add_ps(den, vm);
                den = _mm256_add_ps(den, vp);
                num = _mm256_add_ps(num, _mm256_mul_ps(vm, xm));
                num = _mm256_add_ps(num, _mm256_mul_ps(vp, xp));
            });
            __m256 m = _mm256_mul_ps(num, reciprocal_estimate_ps(den));
            if constexpr (kAnime) {
                __m256 a = _mm256_and_ps(m, abs_mask());
                a = _mm256_add_ps(a, a);
                m = _mm256_andnot_ps(less_than(a, t), m);
            }

            // Pass 2: range weights against the estimate, the current value as centre.
            range_mean<N, !kAnime>(planes, off, c, m, t, q, num, den);
            store_result(result + off, _mm256_mul_ps(num, reciprocal_estimate_ps(den)), aligned);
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

void init_temporal_kernels_avx2(TemporalKernels& k) { k = TemporalFormsOf<Means>::kernels(); }

}  // namespace quenlor
