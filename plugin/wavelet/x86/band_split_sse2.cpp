// SSE2 form of the band split, with the same saturating arithmetic as the portable form.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "wavelet/band_split.h"

namespace quenlor {
namespace {

// Two columns per register, each in four int16 lanes (y, cb, cr, spare) as in a
// LineEntry half; the spare lane carries whatever follows and its results are never kept.

using V = __m128i;

inline V adds(V a, V b) { return _mm_adds_epi16(a, b); }
inline V subs(V a, V b) { return _mm_subs_epi16(a, b); }
template <int n>
inline V shr(V a) {
    return _mm_srai_epi16(a, n);
}

// One pixel in the low four lanes, the next pixel's luma as spare: 8 bytes from p.
inline V load_pixel8(const PIXEL_YC* p) { return _mm_loadl_epi64(reinterpret_cast<const V*>(p)); }

// Exactly the 6 bytes of one pixel, for the last pixel of a row: nothing after the row's
// last pixel is read, so a picture may end right there.
inline V load_pixel6(const PIXEL_YC* p) {
    std::int32_t y_cb;
    std::memcpy(&y_cb, p, sizeof y_cb);
    return _mm_insert_epi16(_mm_cvtsi32_si128(y_cb), p->cr, 2);
}

// Pixels c and c + 1 in the two halves. Reads 16 bytes from pixel c: pixel c + 2 must exist.
inline V load_pair(const PIXEL_YC* p) {
    const V v = _mm_loadu_si128(reinterpret_cast<const V*>(p));
    return _mm_unpacklo_epi64(v, _mm_srli_si128(v, 6));
}

// The same for a pair that ends the row: reads only the 12 bytes of the two pixels.
inline V load_pair_end(const PIXEL_YC* p) { return _mm_unpacklo_epi64(load_pixel8(p), load_pixel6(p + 1)); }

// Columns 0 and w - 1 of a row in the two halves.
inline V load_edge_pixels(const PIXEL_YC* row, int w) {
    return _mm_unpacklo_epi64(load_pixel8(row), load_pixel6(row + w - 1));
}

// Horizontal values of the edge columns: q(0) + q(1) | q(w - 2) + q(w - 1).
inline V horizontal_edges(const PIXEL_YC* row, int w) {
    const V a = _mm_unpacklo_epi64(load_pixel8(row), load_pixel8(row + w - 2));
    const V b = _mm_unpacklo_epi64(load_pixel8(row + 1), load_pixel6(row + w - 1));
    return adds(shr<2>(a), shr<2>(b));
}

// Rolling taps of one picture row over the interior pairs (c, c + 1), c odd: the right pair
// (c + 1, c + 2) of one step is the left pair of the next.
struct RowTaps {
    const PIXEL_YC* row;
    V left;
    explicit RowTaps(const PIXEL_YC* r) : row(r), left(load_pair(r)) {}

    template <bool kEnd>
    void next(int c, V& l, V& m, V& r) {
        l = left;
        r = kEnd ? load_pair_end(row + c + 1) : load_pair(row + c + 1);
        m = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(l), _mm_castsi128_pd(r), 1));
        left = r;
    }
};

// H of the interior pair (c, c + 1): rows 0..3 shift the taps first, later rows sum them.
template <bool kEnd>
inline V horizontal_shifted(RowTaps& t, int c) {
    V l, m, r;
    t.next<kEnd>(c, l, m, r);
    return adds(adds(shr<2>(l), shr<1>(m)), shr<2>(r));
}
template <bool kEnd>
inline V horizontal_summed(RowTaps& t, int c) {
    V l, m, r;
    t.next<kEnd>(c, l, m, r);
    return shr<2>(adds(adds(l, adds(m, m)), r));
}

// LineEntries of columns a and b: their upper rows in one register, their lower rows in another.
inline void load_entries(const LineEntry* a, const LineEntry* b, V& upper, V& lower) {
    const V ea = _mm_loadu_si128(reinterpret_cast<const V*>(a));
    const V eb = _mm_loadu_si128(reinterpret_cast<const V*>(b));
    upper = _mm_unpacklo_epi64(ea, eb);
    lower = _mm_unpackhi_epi64(ea, eb);
}
inline void store_entries(LineEntry* a, LineEntry* b, V upper, V lower) {
    _mm_storeu_si128(reinterpret_cast<V*>(a), _mm_unpacklo_epi64(upper, lower));
    _mm_storeu_si128(reinterpret_cast<V*>(b), _mm_unpackhi_epi64(upper, lower));
}

// Pixels c and c + 1. Each 8-byte store spills its spare lane onto the luma of the pixel
// after it, which the next store of the row (or the edge store at the end) rewrites.
inline void store_pair(PIXEL_YC* p, V v) {
    _mm_storel_epi64(reinterpret_cast<V*>(p), v);
    _mm_storel_epi64(reinterpret_cast<V*>(p + 1), _mm_unpackhi_epi64(v, v));
}
inline void store_pixel6(PIXEL_YC* p, V v) {
    const std::int32_t y_cb = _mm_cvtsi128_si32(v);
    std::memcpy(p, &y_cb, sizeof y_cb);
    p->cr = static_cast<std::int16_t>(_mm_extract_epi16(v, 2));
}
// Columns 0 and w - 1, written last so that they overwrite the spill of the interior pairs.
inline void store_edges(PIXEL_YC* row, int w, V v) {
    store_pixel6(row, v);
    store_pixel6(row + w - 1, _mm_unpackhi_epi64(v, v));
}

// Runs body(c, end) over the interior pairs c = 1, 3, .., w - 3; end is true for the last,
// whose right pair finishes the row.
template <class Body>
inline void for_interior_pairs(int w, Body&& body) {
    int c = 1;
    for (; c < w - 3; c += 2) body(c, std::false_type{});
    body(c, std::true_type{});
}

// Rows 0 and 1: their own and the rows two below, all four with shifted taps.
void first_row(const PIXEL_YC* p, const PIXEL_YC* p2, int w, LineEntry* lb, PIXEL_YC* lo, PIXEL_YC* re) {
    RowTaps t0(p), t2(p2);
    for_interior_pairs(w, [&](int c, auto end) {
        constexpr bool kEnd = decltype(end)::value;
        const V h0 = horizontal_shifted<kEnd>(t0, c);
        const V h2 = horizontal_shifted<kEnd>(t2, c);
        const V l = shr<3>(adds(h0, h2));
        store_entries(lb + c, lb + c + 1, h0, h2);
        store_pair(lo + c, l);
        store_pair(re + c, subs(shr<2>(load_pair(p + c)), l));
    });
    const V h0 = horizontal_edges(p, w), h2 = horizontal_edges(p2, w);
    const V l = shr<2>(adds(h0, h2));
    store_entries(lb, lb + w - 1, h0, h2);
    store_edges(lo, w, l);
    store_edges(re, w, subs(shr<2>(load_edge_pixels(p, w)), l));
}

// Rows 2..h - 3: H(r - 2) and H(r) from the LineBuffer, H(r + 2) computed now.
void middle_row(const PIXEL_YC* p, const PIXEL_YC* p2, int w, LineEntry* lb, PIXEL_YC* lo, PIXEL_YC* re) {
    RowTaps t2(p2);
    for_interior_pairs(w, [&](int c, auto end) {
        constexpr bool kEnd = decltype(end)::value;
        V u, m;
        load_entries(lb + c, lb + c + 1, u, m);
        const V n = horizontal_summed<kEnd>(t2, c);
        const V l = shr<4>(adds(adds(u, adds(m, m)), n));
        store_entries(lb + c, lb + c + 1, m, n);
        store_pair(lo + c, l);
        store_pair(re + c, subs(shr<2>(load_pair(p + c)), l));
    });
    V u, m;
    load_entries(lb, lb + w - 1, u, m);
    const V n = horizontal_edges(p2, w);
    const V l = shr<3>(adds(adds(adds(u, m), m), n));
    store_entries(lb, lb + w - 1, m, n);
    store_edges(lo, w, l);
    store_edges(re, w, subs(shr<2>(load_edge_pixels(p, w)), l));
}

// Rows h - 2 and h - 1: H(r - 2) and H(r) only; nothing is written back.
void last_row(const PIXEL_YC* p, int w, const LineEntry* lb, PIXEL_YC* lo, PIXEL_YC* re) {
    for_interior_pairs(w, [&](int c, auto) {
        V u, m;
        load_entries(lb + c, lb + c + 1, u, m);
        const V l = shr<3>(adds(u, m));
        store_pair(lo + c, l);
        store_pair(re + c, subs(shr<2>(load_pair(p + c)), l));
    });
    V u, m;
    load_entries(lb, lb + w - 1, u, m);
    const V l = shr<2>(adds(u, m));
    store_edges(lo, w, l);
    store_edges(re, w, subs(shr<2>(load_edge_pixels(p, w)), l));
}

void band_split_sse2(const PIXEL_YC* picture, int w, int h, int stride, PIXEL_YC* lowband, PIXEL_YC* residual,
                     LineEntry* line_even, LineEntry* line_odd) {
    for (int r = 0; r < h; ++r) {
        LineEntry* lb = (r & 1) ? line_odd : line_even;
        const PIXEL_YC* p = picture + static_cast<std::ptrdiff_t>(r) * stride;
        PIXEL_YC* lo = lowband + static_cast<std::ptrdiff_t>(r) * kImageStride;
        PIXEL_YC* re = residual + static_cast<std::ptrdiff_t>(r) * kImageStride;
        if (r < 2)
            first_row(p, p + 2 * static_cast<std::ptrdiff_t>(stride), w, lb, lo, re);
        else if (r < h - 2)
            middle_row(p, p + 2 * static_cast<std::ptrdiff_t>(stride), w, lb, lo, re);
        else
            last_row(p, w, lb, lo, re);
    }
}

}  // namespace

void init_band_split_kernels_sse2(BandSplitKernels& k) { k.band_split = band_split_sse2; }

}  // namespace quenlor
