// The x86 forms of the low-band filter, written once over the width of a vector. One form
// serves both kernel sets. Row by row, the low bands' means go into a row buffer that stays
// in the cache and the residuals' are added to it on the way to the picture, so each pixel
// of the picture is written once and never read; rows whose start allows it are streamed
// past the cache (synthesis reads the picture only after the inverse transforms).
//
// Every value goes through the same lane arithmetic as in a four-lane (y, cb, cr, spare)
// pixel vector whose spare lane has threshold 0 and gain 0; the hue rotation is
//   m * (1, cos, cos) + (m with cb and cr exchanged) * (0, -sin, sin).
// Two layouts share it:
// - groups of V::kLanes pixels in three integer registers exactly as they lie in memory (no
//   spare lanes), with the per-lane thresholds, gains and rotation coefficients following the
//   channel pattern y cb cr y cb cr ...; the exchanged vector takes each cb lane's partner cr
//   and back, across register boundaries where a pixel straddles them. A 256-bit group is two
//   128-bit groups of eight pixels side by side: the integer sums are taken as the registers
//   lie in memory, then regrouped so that each 128-bit half holds one eight-pixel group, and
//   everything after that runs half by half exactly as in the 128-bit form;
// - pairs of pixels as (y, cb, cr, spare) x 2 for the columns left over at the row's end.
//
// V provides the types Int and Float, kLanes (16-bit lanes of Int, also the pixels of a
// group), load and store (unaligned), the integer and float operations used below, pattern
// (an Int from kLanes int16), broadcast (a Float from four floats repeated), stream (a store
// past the cache to an address aligned to the size of Int), and to_halves /
// from_halves (from the memory order of a group's three registers to one eight-pixel group per
// 128-bit half, and back). Each instruction set's file includes this with its own V;
// everything here has internal linkage, so that copies built with different flags never merge.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/layout.h"
#include "common/x86/reciprocal_sse2.h"
#include "lowband/lowband_colour.h"

namespace quenlor {
namespace {

// The 128-bit vectors: a group is eight pixels, one group per register triple already.
struct Lanes128 {
    using Int = __m128i;
    using Float = __m128;
    static constexpr int kLanes = 8;
    static Int load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, Int v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static void stream(void* p, Int v) { _mm_stream_si128(static_cast<__m128i*>(p), v); }
    static Int pattern(const std::int16_t* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); }
    static Float broadcast(__m128 v) { return v; }
    static void to_halves(Int*) {}
    static void from_halves(Int*) {}
    static Int set1_16(std::int16_t v) { return _mm_set1_epi16(v); }
    static Int zero() { return _mm_setzero_si128(); }
    static Int adds16(Int a, Int b) { return _mm_adds_epi16(a, b); }
    static Int subs16(Int a, Int b) { return _mm_subs_epi16(a, b); }
    static Int sub16(Int a, Int b) { return _mm_sub_epi16(a, b); }
    static Int cmpgt16(Int a, Int b) { return _mm_cmpgt_epi16(a, b); }
    static Int and_(Int a, Int b) { return _mm_and_si128(a, b); }
    static Int unpacklo16(Int a, Int b) { return _mm_unpacklo_epi16(a, b); }
    static Int unpackhi16(Int a, Int b) { return _mm_unpackhi_epi16(a, b); }
    static Int srai32_16(Int a) { return _mm_srai_epi32(a, 16); }
    static Int packs32(Int a, Int b) { return _mm_packs_epi32(a, b); }
    static Float to_float(Int a) { return _mm_cvtepi32_ps(a); }
    static Int to_int(Float a) { return _mm_cvtps_epi32(a); }  // nearest, ties to even
    static Float add(Float a, Float b) { return _mm_add_ps(a, b); }
    static Float mul(Float a, Float b) { return _mm_mul_ps(a, b); }
    static Float reciprocal(Float a) { return reciprocal_estimate_ps(a); }
    template <int kImm>
    static Float shuffle(Float a, Float b) {
        return _mm_shuffle_ps(a, b, kImm);
    }
};

// The channel of the i-th int16 of a run of PIXEL_YC: 0 y, 1 cb, 2 cr.
constexpr int channel_of(int i) { return i % 3; }

// The four floats of 128-bit vector j of the channel pattern (values 4j .. 4j + 3).
inline __m128 channel_pattern_ps(int j, float y, float cb, float cr) {
    alignas(16) float v[4];
    for (int l = 0; l < 4; ++l) {
        const int ch = channel_of(4 * j + l);
        v[l] = ch == 0 ? y : ch == 1 ? cb : cr;
    }
    return _mm_load_ps(v);
}

// Coefficient vectors of one call for groups of V. Integer register j holds the values
// V::kLanes j .. of the group; float vector j (of each half) the values 4j .. 4j + 3 of four
// pixels, the pattern repeating every three vectors.
template <class V>
struct GroupCoefficients {
    typename V::Int threshold[3];
    typename V::Float same[3];     // 1 on y, cos on cb and cr
    typename V::Float swapped[3];  // 0 on y, -sin on cb, sin on cr
};

template <class V>
GroupCoefficients<V> group_coefficients(std::int16_t ty, std::int16_t tc, float s, float c) {
    GroupCoefficients<V> k;
    for (int j = 0; j < 3; ++j) {
        std::int16_t t[V::kLanes];
        for (int l = 0; l < V::kLanes; ++l) t[l] = channel_of(V::kLanes * j + l) == 0 ? ty : tc;
        k.threshold[j] = V::pattern(t);
        k.same[j] = V::broadcast(channel_pattern_ps(j, 1.0f, c, c));
        k.swapped[j] = V::broadcast(channel_pattern_ps(j, 0.0f, -s, s));
    }
    return k;
}

// The gains of one band for groups of V.
template <class V>
struct GroupGains {
    typename V::Float gain[3];
};

template <class V>
GroupGains<V> group_gains(float gy, float gcb, float gcr) {
    GroupGains<V> g;
    for (int j = 0; j < 3; ++j) g.gain[j] = V::broadcast(channel_pattern_ps(j, gy, gcb, gcr));
    return g;
}

// The coefficients of the pairs at the row's end.
struct PairCoefficients {
    __m128i threshold;  // (ty, tc, tc, 0) twice
    __m128 same;        // (1, cos, cos, 1)
    __m128 swapped;     // (0, -sin, sin, 0)
};

// ---- shared lane arithmetic --------------------------------------------------------------

// Thresholded sums and counts over the window for one register of values: c is the current
// frame's, load(k) neighbour k's (k = 1 .. N in visiting order).
template <class V, int N, class Load>
inline void window_sums(typename V::Int c, typename V::Int threshold, Load load, typename V::Int& sum,
                        typename V::Int& count) {
    const typename V::Int hi = V::adds16(c, threshold);
    const typename V::Int lo = V::subs16(c, threshold);
    sum = V::adds16(c, c);
    count = V::set1_16(2);
    for (int k = 1; k <= N; ++k) {
        const typename V::Int v = load(k);
        const typename V::Int admitted = V::and_(V::cmpgt16(v, lo), V::cmpgt16(hi, v));
        sum = V::adds16(sum, V::and_(v, admitted));
        count = V::sub16(count, admitted);  // admitted lanes are -1
    }
}

// float(sum) x R(count) x gain for lanes held as int32.
template <class V>
inline typename V::Float mean_times_gain(typename V::Int sum32, typename V::Int count32, typename V::Float gain) {
    const typename V::Float m = V::mul(V::to_float(sum32), V::reciprocal(V::to_float(count32)));
    return V::mul(m, gain);
}

template <class V>
inline typename V::Int sum_lo32(typename V::Int s) { return V::srai32_16(V::unpacklo16(s, s)); }
template <class V>
inline typename V::Int sum_hi32(typename V::Int s) { return V::srai32_16(V::unpackhi16(s, s)); }
template <class V>
inline typename V::Int count_lo32(typename V::Int n) { return V::unpacklo16(n, V::zero()); }
template <class V>
inline typename V::Int count_hi32(typename V::Int n) { return V::unpackhi16(n, V::zero()); }

template <class V>
inline typename V::Int rotate(typename V::Float m, typename V::Float swapped, typename V::Float same_coef,
                              typename V::Float swapped_coef) {
    return V::to_int(V::add(V::mul(m, same_coef), V::mul(swapped, swapped_coef)));
}

// ---- groups of V::kLanes pixels ---------------------------------------------------------------

template <class V>
inline typename V::Int load_reg(const PIXEL_YC* p, int j) {
    return V::load(reinterpret_cast<const char*>(p) + sizeof(typename V::Int) * j);
}
template <class V>
inline void store_reg(PIXEL_YC* p, int j, typename V::Int v) {
    V::store(reinterpret_cast<char*>(p) + sizeof(typename V::Int) * j, v);
}

// Colour of twelve values (four pixels) in m0 (values 0-3: y cb cr y), m1 (4-7: cb cr y cb),
// m2 (8-11: cr y cb cr), in each 128-bit half.
template <class V>
inline void rotate12(typename V::Float m0, typename V::Float m1, typename V::Float m2, const GroupCoefficients<V>& k,
                     typename V::Int& r0, typename V::Int& r1, typename V::Int& r2) {
    using F = typename V::Float;
    const F p0 = V::template shuffle<_MM_SHUFFLE(3, 1, 2, 0)>(m0, m0);  // m0[0] m0[2] m0[1] m0[3]
    const F a = V::template shuffle<_MM_SHUFFLE(0, 0, 2, 2)>(m1, m2);   // m1[2] m1[2] m2[0] m2[0]
    const F p1 = V::template shuffle<_MM_SHUFFLE(2, 0, 0, 1)>(m1, a);   // m1[1] m1[0] m1[2] m2[0]
    const F b = V::template shuffle<_MM_SHUFFLE(1, 1, 3, 3)>(m1, m2);   // m1[3] m1[3] m2[1] m2[1]
    const F p2 = V::template shuffle<_MM_SHUFFLE(2, 3, 2, 0)>(b, m2);   // m1[3] m2[1] m2[3] m2[2]
    r0 = rotate<V>(m0, p0, k.same[0], k.swapped[0]);
    r1 = rotate<V>(m1, p1, k.same[1], k.swapped[1]);
    r2 = rotate<V>(m2, p2, k.same[2], k.swapped[2]);
}

// One band's means of one group at x: at[0] current frame, at[1..N] neighbours. Leaves the
// group's colour-adjusted means in out, one eight-pixel group per 128-bit half.
template <class V, int N>
inline __attribute__((always_inline)) void colour_halves(const PIXEL_YC* const* at, std::size_t x, const GroupCoefficients<V>& k,
                          const GroupGains<V>& g, typename V::Int out[3]) {
    typename V::Int sum[3], count[3];
    for (int j = 0; j < 3; ++j)
        window_sums<V, N>(
            load_reg<V>(at[0] + x, j), k.threshold[j], [&](int n) { return load_reg<V>(at[n] + x, j); }, sum[j],
            count[j]);
    V::to_halves(sum);
    V::to_halves(count);
    // Values 0-7, 8-15, 16-23 of each eight-pixel group as six float vectors; the channel
    // pattern repeats after three.
    const typename V::Float m0 = mean_times_gain<V>(sum_lo32<V>(sum[0]), count_lo32<V>(count[0]), g.gain[0]);
    const typename V::Float m1 = mean_times_gain<V>(sum_hi32<V>(sum[0]), count_hi32<V>(count[0]), g.gain[1]);
    const typename V::Float m2 = mean_times_gain<V>(sum_lo32<V>(sum[1]), count_lo32<V>(count[1]), g.gain[2]);
    const typename V::Float m3 = mean_times_gain<V>(sum_hi32<V>(sum[1]), count_hi32<V>(count[1]), g.gain[0]);
    const typename V::Float m4 = mean_times_gain<V>(sum_lo32<V>(sum[2]), count_lo32<V>(count[2]), g.gain[1]);
    const typename V::Float m5 = mean_times_gain<V>(sum_hi32<V>(sum[2]), count_hi32<V>(count[2]), g.gain[2]);
    typename V::Int r[6];
    rotate12<V>(m0, m1, m2, k, r[0], r[1], r[2]);
    rotate12<V>(m3, m4, m5, k, r[3], r[4], r[5]);
    for (int j = 0; j < 3; ++j) out[j] = V::packs32(r[2 * j], r[2 * j + 1]);
}

// The coefficients of groups of V: the rotation and thresholds, and each band's gains.
template <class V>
struct GroupSetup {
    GroupCoefficients<V> k;
    GroupGains<V> lowband, residual;
};

// One band's group at x into dst: stored, or with kAdd added with saturation to the pixels at
// add; streamed past the cache where `stream` says dst allows it.
template <class V, int N, bool kAdd>
inline __attribute__((always_inline)) void band_group(const PIXEL_YC* const* at, std::size_t x, const PIXEL_YC* add,
                                                      PIXEL_YC* dst, const GroupCoefficients<V>& k,
                                                      const GroupGains<V>& g, bool stream) {
    typename V::Int v[3];
    colour_halves<V, N>(at, x, k, g, v);
    V::from_halves(v);
    char* d = reinterpret_cast<char*>(dst);
    for (int j = 0; j < 3; ++j) {
        if constexpr (kAdd) v[j] = V::adds16(load_reg<V>(add, j), v[j]);
        if (stream)
            V::stream(d + sizeof(typename V::Int) * j, v[j]);
        else
            V::store(d + sizeof(typename V::Int) * j, v[j]);
    }
}

// ---- pairs and single pixels at the row's end ------------------------------------------------

// Pixels p[0] and p[1] as (y, cb, cr, spare) each; the spare lane holds the next pixel's y.
// Reads 8 bytes from p[1], which stays inside an 800-pixel image row for x + 1 < 720.
inline __m128i load_pair(const PIXEL_YC* p) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 1));
    return _mm_unpacklo_epi64(a, b);
}

// Pixel p[0] in both halves (for a last odd column).
inline __m128i load_single(const PIXEL_YC* p) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_unpacklo_epi64(a, a);
}

// Both pixels of a pair, back to int16 with saturation: (y0, cb0, cr0, 0, y1, cb1, cr1, 0).
inline __m128i colour_pair(__m128i sum, __m128i count, const PairCoefficients& k, __m128 gain) {
    using V = Lanes128;
    const __m128 m0 = mean_times_gain<V>(sum_lo32<V>(sum), count_lo32<V>(count), gain);
    const __m128 m1 = mean_times_gain<V>(sum_hi32<V>(sum), count_hi32<V>(count), gain);
    const __m128 p0 = _mm_shuffle_ps(m0, m0, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128 p1 = _mm_shuffle_ps(m1, m1, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_packs_epi32(rotate<V>(m0, p0, k.same, k.swapped), rotate<V>(m1, p1, k.same, k.swapped));
}

// (p0, spare, p1, spare) -> p0 p1 in the low 12 bytes.
inline __m128i compact_pair(__m128i v) {
    const __m128i first = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1);
    return _mm_or_si128(_mm_and_si128(v, first), _mm_andnot_si128(first, _mm_srli_si128(v, 2)));
}

// 12 bytes of a picture, two pixels, read and written exactly.
inline __m128i load12(const PIXEL_YC* p) {
    std::int32_t tail;
    std::memcpy(&tail, reinterpret_cast<const char*>(p) + 8, 4);
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(tail));
}
inline void store12(PIXEL_YC* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    const std::int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(reinterpret_cast<char*>(p) + 8, &tail, 4);
}

// 6 bytes of a picture, one pixel.
inline __m128i load6(const PIXEL_YC* p) {
    std::int32_t head;
    std::memcpy(&head, p, 4);
    return _mm_insert_epi16(_mm_cvtsi32_si128(head), p->cr, 2);
}
inline void store6(PIXEL_YC* p, __m128i v) {
    const std::int32_t head = _mm_cvtsi128_si32(v);
    std::memcpy(p, &head, 4);
    p->cr = static_cast<std::int16_t>(_mm_extract_epi16(v, 2));
}

// The gains of the pairs: (gy, gcb, gcr, 0) of the low band, (0, gcb, gcr, 0) of the residual.
struct PairSetup {
    PairCoefficients k;
    __m128 lowband, residual;
};

template <int N, bool kAdd>
inline void band_pair(const PIXEL_YC* const* at, std::size_t x, const PIXEL_YC* add, PIXEL_YC* dst,
                      const PairCoefficients& k, __m128 gain) {
    __m128i sum, count;
    window_sums<Lanes128, N>(
        load_pair(at[0] + x), k.threshold, [&](int n) { return load_pair(at[n] + x); }, sum, count);
    __m128i v = compact_pair(colour_pair(sum, count, k, gain));
    if constexpr (kAdd) v = _mm_adds_epi16(load12(add), v);
    store12(dst, v);
}

template <int N, bool kAdd>
inline void band_single(const PIXEL_YC* const* at, std::size_t x, const PIXEL_YC* add, PIXEL_YC* dst,
                        const PairCoefficients& k, __m128 gain) {
    __m128i sum, count;
    window_sums<Lanes128, N>(
        load_single(at[0] + x), k.threshold, [&](int n) { return load_single(at[n] + x); }, sum, count);
    __m128i v = colour_pair(sum, count, k, gain);
    if constexpr (kAdd) v = _mm_adds_epi16(load6(add), v);
    store6(dst, v);
}

// ---- the filter ------------------------------------------------------------------------------

// Everything one call needs: the wide groups', the eight-pixel groups' (for the columns a wide
// group leaves over, and to bring a row's stores to the wide alignment) and the pairs'.
template <class V>
struct Setup {
    GroupSetup<V> wide;
    GroupSetup<Lanes128> narrow;
    PairSetup pair;
};

template <class V>
GroupSetup<V> group_setup(const LowbandColourParams& p) {
    const std::int16_t ty = p.threshold_y, tc = p.threshold_c;
    return {group_coefficients<V>(ty, tc, p.hue_sin, p.hue_cos), group_gains<V>(p.gain_y, p.gain_cb, p.gain_cr),
            group_gains<V>(0.0f, p.gain_cb, p.gain_cr)};
}

template <class V>
Setup<V> setup(const LowbandColourParams& p) {
    const std::int16_t ty = p.threshold_y, tc = p.threshold_c;
    const float s = p.hue_sin, c = p.hue_cos;
    return {group_setup<V>(p),
            group_setup<Lanes128>(p),
            {{_mm_set_epi16(0, tc, tc, ty, 0, tc, tc, ty), _mm_set_ps(1.0f, c, c, 1.0f), _mm_set_ps(0.0f, s, -s, 0.0f)},
             _mm_set_ps(0.0f, p.gain_cr, p.gain_cb, p.gain_y),
             _mm_set_ps(0.0f, p.gain_cr, p.gain_cb, 0.0f)}};
}

inline bool aligned_to(const void* p, std::size_t n) { return reinterpret_cast<std::uintptr_t>(p) % n == 0; }

// One band over the w pixels of a row: at[0 .. N] the images' rows; the low band is stored into
// dst, the residual (kAdd) added to the pixels of `add` and the sum stored into dst. Only the
// residual's stores are streamed: a row that starts on a 16-byte boundary, with eight pixels
// (48 bytes) first where it starts between two wide boundaries.
template <class V, int N, bool kAdd>
inline void band_row(const PIXEL_YC* const* rows, int w, const PIXEL_YC* add, PIXEL_YC* dst, const Setup<V>& s) {
    constexpr int kWide = V::kLanes, kNarrow = Lanes128::kLanes;
    const PIXEL_YC* at[N + 1];  // local, so that the stores cannot change them
    for (int i = 0; i <= N; ++i) at[i] = rows[i];
    const GroupGains<V>& wide = kAdd ? s.wide.residual : s.wide.lowband;
    const GroupGains<Lanes128>& narrow = kAdd ? s.narrow.residual : s.narrow.lowband;
    const __m128 pair = kAdd ? s.pair.residual : s.pair.lowband;
    const bool stream = kAdd && aligned_to(dst, sizeof(__m128i));
    int x = 0;
    if constexpr (kWide > kNarrow)
        if (stream && !aligned_to(dst, sizeof(typename V::Int)) && w >= kNarrow) {
            band_group<Lanes128, N, kAdd>(at, 0, add, dst, s.narrow.k, narrow, true);
            x = kNarrow;
        }
    for (; x + kWide <= w; x += kWide) band_group<V, N, kAdd>(at, x, add + x, dst + x, s.wide.k, wide, stream);
    if constexpr (kWide > kNarrow)
        for (; x + kNarrow <= w; x += kNarrow)
            band_group<Lanes128, N, kAdd>(at, x, add + x, dst + x, s.narrow.k, narrow, stream);
    for (; x + 2 <= w; x += 2) band_pair<N, kAdd>(at, x, add + x, dst + x, s.pair.k, pair);
    if (x < w) band_single<N, kAdd>(at, x, add + x, dst + x, s.pair.k, pair);
}

// Row by row: the low band's row into a buffer that stays in the cache, then the residual's
// row added to it and written to the picture, each pixel once.
template <class V, int N>
void run_filter(const PIXEL_YC* const* lowband_images, const PIXEL_YC* const* residual_images, int w, int h,
                PIXEL_YC* out, int out_stride, const Setup<V>& s) {
    alignas(32) PIXEL_YC row_buffer[kMaxWidth];
    for (int row = 0; row < h; ++row) {
        const PIXEL_YC* lowband[N + 1];
        const PIXEL_YC* residual[N + 1];
        for (int i = 0; i <= N; ++i) {
            lowband[i] = lowband_images[i] + std::size_t(row) * kImageStride;
            residual[i] = residual_images[i] + std::size_t(row) * kImageStride;
        }
        band_row<V, N, false>(lowband, w, row_buffer, row_buffer, s);
        band_row<V, N, true>(residual, w, row_buffer, out + std::size_t(row) * out_stride, s);
    }
    _mm_sfence();
}

template <class V>
void lowband_filter_simd(const PIXEL_YC* const* lowband, const PIXEL_YC* const* residual, int neighbours,
                         PictureView out, const LowbandColourParams& params) {
    const Setup<V> s = setup<V>(params);
    switch (neighbours) {
        case 0:
            return run_filter<V, 0>(lowband, residual, out.w, out.h, out.data, out.stride, s);
        case 2:
            return run_filter<V, 2>(lowband, residual, out.w, out.h, out.data, out.stride, s);
        case 4:
            return run_filter<V, 4>(lowband, residual, out.w, out.h, out.data, out.stride, s);
        case 6:
            return run_filter<V, 6>(lowband, residual, out.w, out.h, out.data, out.stride, s);
        default:
            return run_filter<V, 8>(lowband, residual, out.w, out.h, out.data, out.stride, s);
    }
}

}  // namespace
}  // namespace quenlor
