// The x86 forms of the band split, written once over a group of V::kPixels columns: each
// column in four int16 lanes (y, cb, cr, spare) as in a LineEntry half, the spare lane
// carrying whatever follows; its results are never kept. The interior columns 1 .. w - 2 go
// in groups of the widest V that fits, then in pairs, the last pair ending the row; the edge
// columns 0 and w - 1 go together in one 128-bit vector. Each instruction set's file includes
// this with its own V; everything here has internal linkage, so that copies built with
// different flags never merge.
//
// V provides Vec, kPixels, adds, subs, shr<n>, and:
//   load(p)            pixels p .. p + kPixels - 1; reads 4 bytes of the pixel after them too
//   load_end(p)        the same reading only the group's pixels (needed of the pair form only)
//   middle(l, r)       from the groups at c - 1 and c + 1, the group at c
//   load_entries(lb, upper, lower), store_entries(lb, upper, lower)   LineEntries lb .. lb + kPixels - 1
//   store(p, v)        the group's pixels; each pixel's store may spill its spare lane onto the
//                      luma of the pixel after it, which a later store of the row rewrites
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/layout.h"

namespace quenlor {
namespace {

// Two columns in a 128-bit vector: the pair form, also the edge columns' vector.
struct Pair {
    using Vec = __m128i;
    static constexpr int kPixels = 2;
    static Vec adds(Vec a, Vec b) { return _mm_adds_epi16(a, b); }
    static Vec subs(Vec a, Vec b) { return _mm_subs_epi16(a, b); }
    template <int n>
    static Vec shr(Vec a) {
        return _mm_srai_epi16(a, n);
    }
    // One pixel in the low four lanes, the next pixel's luma as spare: 8 bytes from p.
    static Vec pixel8(const PIXEL_YC* p) { return _mm_loadl_epi64(reinterpret_cast<const Vec*>(p)); }
    // Exactly the 6 bytes of one pixel, for the last pixel of a row: nothing after the row's
    // last pixel is read, so a picture may end right there.
    static Vec pixel6(const PIXEL_YC* p) {
        std::int32_t y_cb;
        std::memcpy(&y_cb, p, sizeof y_cb);
        return _mm_insert_epi16(_mm_cvtsi32_si128(y_cb), p->cr, 2);
    }
    static Vec load(const PIXEL_YC* p) {
        const Vec v = _mm_loadu_si128(reinterpret_cast<const Vec*>(p));
        return _mm_unpacklo_epi64(v, _mm_srli_si128(v, 6));
    }
    static Vec load_end(const PIXEL_YC* p) { return _mm_unpacklo_epi64(pixel8(p), pixel6(p + 1)); }
    static Vec middle(Vec l, Vec r) {
        return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(l), _mm_castsi128_pd(r), 1));
    }
    static void load_entries(const LineEntry* lb, Vec& upper, Vec& lower) {
        const Vec ea = _mm_loadu_si128(reinterpret_cast<const Vec*>(lb));
        const Vec eb = _mm_loadu_si128(reinterpret_cast<const Vec*>(lb + 1));
        upper = _mm_unpacklo_epi64(ea, eb);
        lower = _mm_unpackhi_epi64(ea, eb);
    }
    static void store_entries(LineEntry* lb, Vec upper, Vec lower) {
        _mm_storeu_si128(reinterpret_cast<Vec*>(lb), _mm_unpacklo_epi64(upper, lower));
        _mm_storeu_si128(reinterpret_cast<Vec*>(lb + 1), _mm_unpackhi_epi64(upper, lower));
    }
    static void store(PIXEL_YC* p, Vec v) {
        _mm_storel_epi64(reinterpret_cast<Vec*>(p), v);
        _mm_storel_epi64(reinterpret_cast<Vec*>(p + 1), _mm_unpackhi_epi64(v, v));
    }
};

// ---- the edge columns 0 and w - 1, in the two halves of a Pair vector ----------------------

inline __m128i load_edge_pixels(const PIXEL_YC* row, int w) {
    return _mm_unpacklo_epi64(Pair::pixel8(row), Pair::pixel6(row + w - 1));
}
// Horizontal values of the edge columns: q(0) + q(1) | q(w - 2) + q(w - 1).
inline __m128i horizontal_edges(const PIXEL_YC* row, int w) {
    const __m128i a = _mm_unpacklo_epi64(Pair::pixel8(row), Pair::pixel8(row + w - 2));
    const __m128i b = _mm_unpacklo_epi64(Pair::pixel8(row + 1), Pair::pixel6(row + w - 1));
    return Pair::adds(Pair::shr<2>(a), Pair::shr<2>(b));
}
inline void load_edge_entries(const LineEntry* lb, int w, __m128i& upper, __m128i& lower) {
    const __m128i ea = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lb));
    const __m128i eb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lb + w - 1));
    upper = _mm_unpacklo_epi64(ea, eb);
    lower = _mm_unpackhi_epi64(ea, eb);
}
inline void store_edge_entries(LineEntry* lb, int w, __m128i upper, __m128i lower) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lb), _mm_unpacklo_epi64(upper, lower));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lb + w - 1), _mm_unpackhi_epi64(upper, lower));
}
inline void store_pixel6(PIXEL_YC* p, __m128i v) {
    const std::int32_t y_cb = _mm_cvtsi128_si32(v);
    std::memcpy(p, &y_cb, sizeof y_cb);
    p->cr = static_cast<std::int16_t>(_mm_extract_epi16(v, 2));
}
// Columns 0 and w - 1, written last so that they overwrite the spill of the interior groups.
inline void store_edges(PIXEL_YC* row, int w, __m128i v) {
    store_pixel6(row, v);
    store_pixel6(row + w - 1, _mm_unpackhi_epi64(v, v));
}

// ---- the interior columns --------------------------------------------------------------------

// The taps of the group at c: the groups at c - 1, c and c + 1.
template <class V, bool kEnd>
inline void taps(const PIXEL_YC* row, int c, typename V::Vec& l, typename V::Vec& m, typename V::Vec& r) {
    l = V::load(row + c - 1);
    if constexpr (kEnd)
        r = V::load_end(row + c + 1);
    else
        r = V::load(row + c + 1);
    m = V::middle(l, r);
}
// H of the group at c: rows 0..3 shift the taps first, later rows sum them.
template <class V, bool kEnd>
inline typename V::Vec horizontal_shifted(const PIXEL_YC* row, int c) {
    typename V::Vec l, m, r;
    taps<V, kEnd>(row, c, l, m, r);
    return V::adds(V::adds(V::template shr<2>(l), V::template shr<1>(m)), V::template shr<2>(r));
}
template <class V, bool kEnd>
inline typename V::Vec horizontal_summed(const PIXEL_YC* row, int c) {
    typename V::Vec l, m, r;
    taps<V, kEnd>(row, c, l, m, r);
    return V::template shr<2>(V::adds(V::adds(l, V::adds(m, m)), r));
}

// Runs body(c, V, end) over the interior: groups of Wide while a pair is left after them, then
// pairs; end is true for the last pair, whose right taps finish the row.
template <class Wide, class Body>
inline void for_interior_groups(int w, Body&& body) {
    int c = 1;
    if constexpr (Wide::kPixels > 2)
        for (; c + Wide::kPixels + 3 <= w; c += Wide::kPixels) body(c, Wide{}, std::false_type{});
    for (; c < w - 3; c += 2) body(c, Pair{}, std::false_type{});
    body(c, Pair{}, std::true_type{});
}

// Rows 0 and 1: their own and the rows two below, all four with shifted taps.
template <class Wide>
void first_row(const PIXEL_YC* p, const PIXEL_YC* p2, int w, LineEntry* lb, PIXEL_YC* lo, PIXEL_YC* re) {
    for_interior_groups<Wide>(w, [&](int c, auto v, auto end) {
        using V = decltype(v);
        constexpr bool kEnd = decltype(end)::value;
        const auto h0 = horizontal_shifted<V, kEnd>(p, c);
        const auto h2 = horizontal_shifted<V, kEnd>(p2, c);
        const auto l = V::template shr<3>(V::adds(h0, h2));
        V::store_entries(lb + c, h0, h2);
        V::store(lo + c, l);
        V::store(re + c, V::subs(V::template shr<2>(V::load(p + c)), l));
    });
    const __m128i h0 = horizontal_edges(p, w), h2 = horizontal_edges(p2, w);
    const __m128i l = Pair::shr<2>(Pair::adds(h0, h2));
    store_edge_entries(lb, w, h0, h2);
    store_edges(lo, w, l);
    store_edges(re, w, Pair::subs(Pair::shr<2>(load_edge_pixels(p, w)), l));
}

// Rows 2..h - 3: H(r - 2) and H(r) from the LineBuffer, H(r + 2) computed now.
template <class Wide>
void middle_row(const PIXEL_YC* p, const PIXEL_YC* p2, int w, LineEntry* lb, PIXEL_YC* lo, PIXEL_YC* re) {
    for_interior_groups<Wide>(w, [&](int c, auto v, auto end) {
        using V = decltype(v);
        constexpr bool kEnd = decltype(end)::value;
        typename V::Vec u, m;
        V::load_entries(lb + c, u, m);
        const auto n = horizontal_summed<V, kEnd>(p2, c);
        const auto l = V::template shr<4>(V::adds(V::adds(u, V::adds(m, m)), n));
        V::store_entries(lb + c, m, n);
        V::store(lo + c, l);
        V::store(re + c, V::subs(V::template shr<2>(V::load(p + c)), l));
    });
    __m128i u, m;
    load_edge_entries(lb, w, u, m);
    const __m128i n = horizontal_edges(p2, w);
    const __m128i l = Pair::shr<3>(Pair::adds(Pair::adds(Pair::adds(u, m), m), n));
    store_edge_entries(lb, w, m, n);
    store_edges(lo, w, l);
    store_edges(re, w, Pair::subs(Pair::shr<2>(load_edge_pixels(p, w)), l));
}

// Rows h - 2 and h - 1: H(r - 2) and H(r) only; nothing is written back.
template <class Wide>
void last_row(const PIXEL_YC* p, int w, const LineEntry* lb, PIXEL_YC* lo, PIXEL_YC* re) {
    for_interior_groups<Wide>(w, [&](int c, auto v, auto) {
        using V = decltype(v);
        typename V::Vec u, m;
        V::load_entries(lb + c, u, m);
        const auto l = V::template shr<3>(V::adds(u, m));
        V::store(lo + c, l);
        V::store(re + c, V::subs(V::template shr<2>(V::load(p + c)), l));
    });
    __m128i u, m;
    load_edge_entries(lb, w, u, m);
    const __m128i l = Pair::shr<2>(Pair::adds(u, m));
    store_edges(lo, w, l);
    store_edges(re, w, Pair::subs(Pair::shr<2>(load_edge_pixels(p, w)), l));
}

// The LineBuffer state that rows 0 .. r - 1 leave for row r: H(r - 2) above H(r), each in the
// form of its row (taps shifted in rows 0..3).
template <class Wide>
void prime_row(const PIXEL_YC* above, bool above_shifted, const PIXEL_YC* p, bool shifted, int w, LineEntry* lb) {
    for_interior_groups<Wide>(w, [&](int c, auto v, auto end) {
        using V = decltype(v);
        constexpr bool kEnd = decltype(end)::value;
        const auto u = above_shifted ? horizontal_shifted<V, kEnd>(above, c) : horizontal_summed<V, kEnd>(above, c);
        const auto m = shifted ? horizontal_shifted<V, kEnd>(p, c) : horizontal_summed<V, kEnd>(p, c);
        V::store_entries(lb + c, u, m);
    });
    store_edge_entries(lb, w, horizontal_edges(above, w), horizontal_edges(p, w));
}

template <class Wide>
void band_split_rows_simd(const PIXEL_YC* picture, int w, int h, int stride, PIXEL_YC* lowband, PIXEL_YC* residual,
                          LineEntry* line_even, LineEntry* line_odd, int row_begin, int row_end) {
    if (row_begin >= 2)
        for (int r = row_begin; r < row_begin + 2; ++r)
            prime_row<Wide>(picture + static_cast<std::ptrdiff_t>(r - 2) * stride, r - 2 < 4,
                            picture + static_cast<std::ptrdiff_t>(r) * stride, r < 4, w,
                            (r & 1) ? line_odd : line_even);
    for (int r = row_begin; r < row_end; ++r) {
        LineEntry* lb = (r & 1) ? line_odd : line_even;
        const PIXEL_YC* p = picture + static_cast<std::ptrdiff_t>(r) * stride;
        PIXEL_YC* lo = lowband + static_cast<std::ptrdiff_t>(r) * kImageStride;
        PIXEL_YC* re = residual + static_cast<std::ptrdiff_t>(r) * kImageStride;
        if (r < 2)
            first_row<Wide>(p, p + 2 * static_cast<std::ptrdiff_t>(stride), w, lb, lo, re);
        else if (r < h - 2)
            middle_row<Wide>(p, p + 2 * static_cast<std::ptrdiff_t>(stride), w, lb, lo, re);
        else
            last_row<Wide>(p, w, lb, lo, re);
    }
}

template <class Wide>
void band_split_simd(const PIXEL_YC* picture, int w, int h, int stride, PIXEL_YC* lowband, PIXEL_YC* residual,
                     LineEntry* line_even, LineEntry* line_odd) {
    band_split_rows_simd<Wide>(picture, w, h, stride, lowband, residual, line_even, line_odd, 0, h);
}

}  // namespace
}  // namespace quenlor
