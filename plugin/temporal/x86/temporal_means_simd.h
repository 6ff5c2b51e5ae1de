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

// A region's threshold t and t^2 as vectors.
template <class V>
struct Threshold {
    typename V::Vec t, q;
    explicit Threshold(float v) : t(V::set1(v)), q(V::mul(t, t)) {}
};

// The base band (positions 0..63) of the row starting at offset row; the next row's current
// values are fetched `ahead` floats on.
template <class V, int N, bool kRunning>
inline void base_row(std::size_t row, std::size_t ahead, float* result, bool aligned, const WindowPlanes& planes,
                     const Threshold<V>& th, float* running_row, int j_begin = 0, int j_end = kBasePositions) {
    const float* current = planes.plane[2 * N];
    for (int j = j_begin; j < j_end; j += V::kLanes) {
        const std::size_t off = row + j;
        if (j % 16 == 0) V::prefetch(current + off + ahead);
        const typename V::Vec c = V::load(current + off);
        typename V::Vec num, den;
        range_mean<V, N, true>(planes, off, c, c, th.t, th.q, num, den);
        if constexpr (kRunning) {
            const typename V::Vec s = V::load(running_row + j);
            typename V::Vec w = range_weight<V>(s, c, th.t);
            for (int k = 1; k < N; ++k) w = V::add(w, w);
            den = V::add(den, w);
            num = V::add(num, V::mul(w, s));
        }
        const typename V::Vec out = V::mul(num, V::reciprocal(den));
        V::put(result + off, out, aligned);
        if constexpr (kRunning) V::store(running_row + j, out);
    }
}

// Positions begin .. end - 1 of one detail level in the row starting at offset row.
template <class V, int N, bool kAnime>
inline void detail_row(std::size_t row, std::size_t ahead, int begin, int end, float* result, bool aligned,
                       const WindowPlanes& planes, const Threshold<V>& th) {
    const float* current = planes.plane[2 * N];
    const typename V::Vec t = th.t;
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
        range_mean<V, N, !kAnime>(planes, off, c, m, t, th.q, num, den);
        V::put(result + off, V::mul(num, V::reciprocal(den)), aligned);
    }
}

inline std::size_t row_offset(int i) { return std::size_t(i) * kPlaneStride; }
inline std::size_t next_row(int i, int end) { return i + 1 < end ? kPlaneStride : 0; }

template <class V, int N>
inline void load_running_row(const WindowPlanes& planes, float* running_row, int j_begin = 0,
                             int j_end = kBasePositions) {
    for (int j = j_begin; j < j_end; j += V::kLanes) V::store(running_row + j, V::load(planes.plane[2 * N] + j));
}

template <class V, int N, bool kRunning>
void base_mean(int row_begin, int row_end, float* result, const WindowPlanes& planes, float threshold,
               float* running_row) {
    const Threshold<V> th(threshold);
    const bool aligned = V::aligned(result);
    if constexpr (kRunning) load_running_row<V, N>(planes, running_row);
    for (int i = row_begin; i < row_end; ++i)
        base_row<V, N, kRunning>(row_offset(i), next_row(i, row_end), result, aligned, planes, th, running_row);
    V::fence();
}

template <class V, int N, bool kAnime>
void detail_mean(int n, float* result, const WindowPlanes& planes, float threshold, int level) {
    if (level < 1 || level > 3) return;
    const int begin = kPlaneStride >> level;
    const Threshold<V> th(threshold);
    const bool aligned = V::aligned(result);
    for (int i = 0; i < n; ++i)
        detail_row<V, N, kAnime>(row_offset(i), next_row(i, n), begin, 2 * begin, result, aligned, planes, th);
    V::fence();
}

// The five regions in one walk down the rows: each row's base band, then its three detail
// levels, so that every plane is read front to back once. Each value gets the arithmetic of
// its region's own run; the running row still advances row by row through the upper half.
template <class V, int N, bool kAnime>
void whole_mean(int n, float* result, const WindowPlanes& planes, float base_threshold, const float* level_threshold,
                float* running_row) {
    const Threshold<V> base(base_threshold), levels[3] = {Threshold<V>(level_threshold[0]),
                                                          Threshold<V>(level_threshold[1]),
                                                          Threshold<V>(level_threshold[2])};
    const bool aligned = V::aligned(result);
    const int half = n >> 1;
    load_running_row<V, N>(planes, running_row);
    for (int i = 0; i < n; ++i) {
        const std::size_t row = row_offset(i), ahead = next_row(i, n);
        if (i < half)
            base_row<V, N, true>(row, ahead, result, aligned, planes, base, running_row);
        else
            base_row<V, N, false>(row, ahead, result, aligned, planes, levels[2], nullptr);
        for (int level = 3; level >= 1; --level) {
            const int begin = kPlaneStride >> level;
            detail_row<V, N, kAnime>(row, ahead, begin, 2 * begin, result, aligned, planes, levels[level - 1]);
        }
    }
    V::fence();
}

// Positions j_begin .. j_end - 1 of the base band of rows 0 .. n/2 - 1, with the running row
// (entries j_begin .. j_end - 1) carried down the rows as in base_mean.
template <class V, int N>
void base_low_positions(int n, int j_begin, int j_end, float* result, const WindowPlanes& planes, float threshold,
                        float* running_row) {
    const Threshold<V> th(threshold);
    const bool aligned = V::aligned(result);
    const int half = n >> 1;
    load_running_row<V, N>(planes, running_row, j_begin, j_end);
    for (int i = 0; i < half; ++i)
        base_row<V, N, true>(row_offset(i), next_row(i, half), result, aligned, planes, th, running_row, j_begin,
                             j_end);
    V::fence();
}

// Rows row_begin .. row_end - 1 of every region but the upper base band (the one with a running
// row): the lower base band where a row lies in it, then the three detail levels.
template <class V, int N, bool kAnime>
void rows_mean(int n, int row_begin, int row_end, float* result, const WindowPlanes& planes,
               const float* level_threshold) {
    const Threshold<V> levels[3] = {Threshold<V>(level_threshold[0]), Threshold<V>(level_threshold[1]),
                                    Threshold<V>(level_threshold[2])};
    const bool aligned = V::aligned(result);
    const int half = n >> 1;
    for (int i = row_begin; i < row_end; ++i) {
        const std::size_t row = row_offset(i), ahead = next_row(i, row_end);
        if (i >= half) base_row<V, N, false>(row, ahead, result, aligned, planes, levels[2], nullptr);
        for (int level = 3; level >= 1; --level) {
            const int begin = kPlaneStride >> level;
            detail_row<V, N, kAnime>(row, ahead, begin, 2 * begin, result, aligned, planes, levels[level - 1]);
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
    template <int N, bool kAnime>
    static void whole(int n, float* result, const WindowPlanes& planes, float base_t, const float* level_t,
                      float* running_row) {
        whole_mean<V, N, kAnime>(n, result, planes, base_t, level_t, running_row);
    }
    template <int N>
    static void base_low_positions(int n, int j_begin, int j_end, float* result, const WindowPlanes& planes, float t,
                                   float* running_row) {
        quenlor::base_low_positions<V, N>(n, j_begin, j_end, result, planes, t, running_row);
    }
    template <int N, bool kAnime>
    static void rows(int n, int row_begin, int row_end, float* result, const WindowPlanes& planes,
                     const float* level_t) {
        rows_mean<V, N, kAnime>(n, row_begin, row_end, result, planes, level_t);
    }
};

}  // namespace
}  // namespace quenlor
