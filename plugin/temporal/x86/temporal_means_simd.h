// The x86 forms of the temporal means, written once over a vector of V::kLanes floats: no
// branches in the weights (sign-bit mask for the distance, comparison mask ANDed with the
// weight), results streamed past the cache where V allows (the plane is read back only by
// synthesis). Each instruction set's file includes this with its own V; everything here has
// internal linkage, so that copies built with different flags never merge.
//
// V provides the types Vec and Mask, kLanes, and load, store (running row), put (result;
// `aligned` from V::aligned(result)), add, sub, mul, and_, less (ordered <, as a Mask), keep
// (the lanes of a Vec where the Mask is set, +0 elsewhere), drop (the lanes where it is clear),
// set1, abs_mask, reciprocal (the estimate of the other forms), prefetch and fence.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "common/layout.h"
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

// |x - r|: the difference with its sign bit cleared.
template <class V>
inline typename V::Vec distance(typename V::Vec x, typename V::Vec r) { return V::and_(V::sub(x, r), V::abs_mask()); }

// (t - |x - r|)^2 where |x - r| < t, else 0.
template <class V>
inline typename V::Vec range_weight(typename V::Vec x, typename V::Vec r, typename V::Vec t) {
    const typename V::Vec d = distance<V>(x, r);
    const typename V::Vec gap = V::sub(t, d);
    return V::keep(V::less(d, t), V::mul(gap, gap));
}

// t - |x - r| where |x - r| < t, else 0.
template <class V>
inline typename V::Vec linear_weight(typename V::Vec x, typename V::Vec r, typename V::Vec t) {
    const typename V::Vec d = distance<V>(x, r);
    return V::keep(V::less(d, t), V::sub(t, d));
}

// Range-weighted mean of the window at offset off against the current value c: centre
// 2^N t^2, distance d 2^(N-d) W. Leaves num and den for the caller to finish.
template <class V, int N, bool kHalving>
inline void range_mean(const WindowPlanes& planes, std::size_t off, typename V::Vec c, typename V::Vec ref, typename V::Vec t, typename V::Vec q,
                       typename V::Vec& num, typename V::Vec& den) {
    num = V::mul(c, q);
    num = V::add(num, num);
    den = V::add(q, q);
    for_each_distance<N>([&](auto dc) {
        constexpr int d = decltype(dc)::value;
        const typename V::Vec xm = V::load(planes.plane[2 * (d - 1)] + off);
        const typename V::Vec xp = V::load(planes.plane[2 * (d - 1) + 1] + off);
        const typename V::Vec wm = range_weight<V>(xm, ref, t);
        const typename V::Vec wp = range_weight<V>(xp, ref, t);
        den = V::add(den, wm);
        den = V::add(den, wp);
        num = V::add(num, V::mul(wm, xm));
        num = V::add(num, V::mul(wp, xp));
        if constexpr (kHalving && d < N) {
            num = V::add(num, num);
            den = V::add(den, den);
        }
    });
}

template <class V, int N, bool kRunning>
void base_mean(int row_begin, int row_end, float* result, const WindowPlanes& planes, float threshold,
               float* running_row) {
    const float* current = planes.plane[2 * N];
    const typename V::Vec t = V::set1(threshold);
    const typename V::Vec q = V::mul(t, t);
    const bool aligned = V::aligned(result);
    if constexpr (kRunning)
        for (int j = 0; j < kBasePositions; j += V::kLanes) V::store(running_row + j, V::load(current + j));
    for (int i = row_begin; i < row_end; ++i) {
        const std::size_t row = std::size_t(i) * kPlaneStride;
        const std::size_t ahead = i + 1 < row_end ? kPlaneStride : 0;
        for (int j = 0; j < kBasePositions; j += V::kLanes) {
            const std::size_t off = row + j;
            if (j % 16 == 0) V::prefetch(current + off + ahead);
            const typename V::Vec c = V::load(current + off);
            typename V::Vec num, den;
            range_mean<V, N, true>(planes, off, c, c, t, q, num, den);
            if constexpr (kRunning) {
                const typename V::Vec s = V::load(running_row + j);
                typename V::Vec w = range_weight<V>(s, c, t);
                for (int k = 1; k < N; ++k) w = V::add(w, w);
                den = V::add(den, w);
                num = V::add(num, V::mul(w, s));
            }
            const typename V::Vec out = V::mul(num, V::reciprocal(den));
            V::put(result + off, out, aligned);
            if constexpr (kRunning) V::store(running_row + j, out);
        }
    }
    V::fence();
}

template <class V, int N, bool kAnime>
void detail_mean(int n, float* result, const WindowPlanes& planes, float threshold, int level) {
    if (level < 1 || level > 3) return;
    const int begin = kPlaneStride >> level;
    const int end = 2 * begin;
    const float* current = planes.plane[2 * N];
    const typename V::Vec t = V::set1(threshold);
    const typename V::Vec q = V::mul(t, t);
    const bool aligned = V::aligned(result);
    for (int i = 0; i < n; ++i) {
        const std::size_t row = std::size_t(i) * kPlaneStride;
        const std::size_t ahead = i + 1 < n ? kPlaneStride : 0;
        for (int j = begin; j < end; j += V::kLanes) {
            const std::size_t off = row + j;
            if (j % 16 == 0) V::prefetch(current + off + ahead);
            const typename V::Vec c = V::load(current + off);

            // Pass 1: linear weights against the current value, all distances alike.
            typename V::Vec num = V::mul(c, t);
            typename V::Vec den = t;
            for_each_distance<N>([&](auto dc) {
                constexpr int d = decltype(dc)::value;
                const typename V::Vec xm = V::load(planes.plane[2 * (d - 1)] + off);
                const typename V::Vec xp = V::load(planes.plane[2 * (d - 1) + 1] + off);
                const typename V::Vec vm = linear_weight<V>(xm, c, t);
                const typename V::Vec vp = linear_weight<V>(xp, c, t);
                den = V::add(den, vm);
                den = V::add(den, vp);
                num = V::add(num, V::mul(vm, xm));
                num = V::add(num, V::mul(vp, xp));
            });
            typename V::Vec m = V::mul(num, V::reciprocal(den));
            if constexpr (kAnime) {
                typename V::Vec a = V::and_(m, V::abs_mask());
                a = V::add(a, a);
                m = V::drop(V::less(a, t), m);
            }

            // Pass 2: range weights against the estimate, the current value as centre.
            range_mean<V, N, !kAnime>(planes, off, c, m, t, q, num, den);
            V::put(result + off, V::mul(num, V::reciprocal(den)), aligned);
        }
    }
    V::fence();
}

template <class V>
struct Means {
    template <int N, bool kRunning>
    static void base(int row_begin, int row_end, float* result, const WindowPlanes& planes, float t,
                     float* running_row) {
        base_mean<V, N, kRunning>(row_begin, row_end, result, planes, t, running_row);
    }
    template <int N, bool kAnime>
    static void detail(int n, float* result, const WindowPlanes& planes, float t, int level) {
        detail_mean<V, N, kAnime>(n, result, planes, t, level);
    }
};

}  // namespace
}  // namespace quenlor
