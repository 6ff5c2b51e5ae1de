// The x86 forms of the low-band pass, written once over the width of a vector. One form
// serves both kernel sets.
//
// Every value goes through the same lane arithmetic as in a four-lane (y, cb, cr, spare)
// pixel vector whose spare lane has threshold 0 and gain 0; the hue rotation is
//   m * (1, cos, cos) + (m with cb and cr exchanged) * (0, -sin, sin).
// Two layouts share it:
// - groups of V::kPixels pixels in three integer registers exactly as they lie in memory (no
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
// (an Int from kLanes int16), broadcast (a Float from four floats repeated), and to_halves /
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

// The gains of one pass for groups of V.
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
    __m128 gain;        // (gy, gcb, gcr, 0)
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

// One group from at: at[0] current frame, at[1..N] neighbours, all at the group's start.
// Writes the group's colour-adjusted means to out as its three registers lie in memory.
template <class V, int N>
inline void colour_group(const PIXEL_YC* const* at, const GroupCoefficients<V>& k, const GroupGains<V>& g,
                         typename V::Int out[3]) {
    typename V::Int sum[3], count[3];
    for (int j = 0; j < 3; ++j)
        window_sums<V, N>(
            load_reg<V>(at[0], j), k.threshold[j], [&](int n) { return load_reg<V>(at[n], j); }, sum[j], count[j]);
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
    V::from_halves(out);
}

template <class V, int N, bool Accumulate>
inline void filter_group(const PIXEL_YC* const* at, PIXEL_YC* dst, const GroupCoefficients<V>& k,
                         const GroupGains<V>& g) {
    typename V::Int v[3];
    colour_group<V, N>(at, k, g, v);
    for (int j = 0; j < 3; ++j) {
        if constexpr (Accumulate) v[j] = V::adds16(load_reg<V>(dst, j), v[j]);
        store_reg<V>(dst, j, v[j]);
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
inline __m128i colour_pair(__m128i sum, __m128i count, const PairCoefficients& k) {
    using V = Lanes128;
    const __m128 m0 = mean_times_gain<V>(sum_lo32<V>(sum), count_lo32<V>(count), k.gain);
    const __m128 m1 = mean_times_gain<V>(sum_hi32<V>(sum), count_hi32<V>(count), k.gain);
    const __m128 p0 = _mm_shuffle_ps(m0, m0, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128 p1 = _mm_shuffle_ps(m1, m1, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_packs_epi32(rotate<V>(m0, p0, k.same, k.swapped), rotate<V>(m1, p1, k.same, k.swapped));
}

// (p0, spare, p1, spare) -> p0 p1 in the low 12 bytes.
inline __m128i compact_pair(__m128i v) {
    const __m128i first = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1);
    return _mm_or_si128(_mm_and_si128(v, first), _mm_andnot_si128(first, _mm_srli_si128(v, 2)));
}

// 12 bytes of the host picture, two pixels, read and written exactly.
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

// 6 bytes of the host picture, one pixel.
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

template <int N, bool Accumulate>
inline void filter_pair(const PIXEL_YC* const* at, PIXEL_YC* dst, const PairCoefficients& k) {
    __m128i sum, count;
    window_sums<Lanes128, N>(
        load_pair(at[0]), k.threshold, [&](int n) { return load_pair(at[n]); }, sum, count);
    __m128i v = compact_pair(colour_pair(sum, count, k));
    if constexpr (Accumulate) v = _mm_adds_epi16(load12(dst), v);
    store12(dst, v);
}

template <int N, bool Accumulate>
inline void filter_single(const PIXEL_YC* const* at, PIXEL_YC* dst, const PairCoefficients& k) {
    __m128i sum, count;
    window_sums<Lanes128, N>(
        load_single(at[0]), k.threshold, [&](int n) { return load_single(at[n]); }, sum, count);
    __m128i v = colour_pair(sum, count, k);
    if constexpr (Accumulate) v = _mm_adds_epi16(load6(dst), v);
    store6(dst, v);
}

// ---- passes ----------------------------------------------------------------------------------

// Everything one pass needs: the wide groups', the eight-pixel groups' (for the columns a wide
// group leaves over) and the pairs' coefficients.
template <class V>
struct PassCoefficients {
    GroupCoefficients<V> wide;
    GroupGains<V> wide_gains;
    GroupCoefficients<Lanes128> narrow;
    GroupGains<Lanes128> narrow_gains;
    PairCoefficients pair;
};

template <class V>
PassCoefficients<V> pass_coefficients(const LowbandColourParams& params, bool residual) {
    const std::int16_t ty = params.threshold_y, tc = params.threshold_c;
    const float s = params.hue_sin, c = params.hue_cos;
    const float gy = residual ? 0.0f : params.gain_y, gcb = params.gain_cb, gcr = params.gain_cr;
    return {group_coefficients<V>(ty, tc, s, c),
            group_gains<V>(gy, gcb, gcr),
            group_coefficients<Lanes128>(ty, tc, s, c),
            group_gains<Lanes128>(gy, gcb, gcr),
            {_mm_set_epi16(0, tc, tc, ty, 0, tc, tc, ty), _mm_set_ps(1.0f, c, c, 1.0f), _mm_set_ps(0.0f, s, -s, 0.0f),
             _mm_set_ps(0.0f, gcr, gcb, gy)}};
}

// One pass over w x h pixels; Accumulate adds to the picture with saturation instead of
// storing.
template <class V, int N, bool Accumulate>
void run_pass(const PIXEL_YC* const* images, int w, int h, PIXEL_YC* out, int out_stride,
              const PassCoefficients<V>& k) {
    for (int row = 0; row < h; ++row) {
        const PIXEL_YC* at[N + 1];  // local, so the pointers stay in registers across the stores
        for (int i = 0; i <= N; ++i) at[i] = images[i] + std::size_t(row) * kImageStride;
        PIXEL_YC* dst = out + std::size_t(row) * out_stride;
        auto advance = [&](int pixels) {
            for (int i = 0; i <= N; ++i) at[i] += pixels;
            dst += pixels;
        };
        int x = 0;
        for (; x + V::kLanes <= w; x += V::kLanes, advance(V::kLanes))
            filter_group<V, N, Accumulate>(at, dst, k.wide, k.wide_gains);
        if constexpr (V::kLanes > Lanes128::kLanes)
            for (; x + Lanes128::kLanes <= w; x += Lanes128::kLanes, advance(Lanes128::kLanes))
                filter_group<Lanes128, N, Accumulate>(at, dst, k.narrow, k.narrow_gains);
        for (; x + 2 <= w; x += 2, advance(2)) filter_pair<N, Accumulate>(at, dst, k.pair);
        if (x < w) filter_single<N, Accumulate>(at, dst, k.pair);
    }
}

template <class V, bool Accumulate>
void run_pass(int neighbours, const PIXEL_YC* const* images, int w, int h, PIXEL_YC* out, int out_stride,
              const PassCoefficients<V>& k) {
    switch (neighbours) {
        case 0:
            run_pass<V, 0, Accumulate>(images, w, h, out, out_stride, k);
            break;
        case 2:
            run_pass<V, 2, Accumulate>(images, w, h, out, out_stride, k);
            break;
        case 4:
            run_pass<V, 4, Accumulate>(images, w, h, out, out_stride, k);
            break;
        case 6:
            run_pass<V, 6, Accumulate>(images, w, h, out, out_stride, k);
            break;
        default:
            run_pass<V, 8, Accumulate>(images, w, h, out, out_stride, k);
            break;
    }
}

template <class V>
void lowband_pass_simd(const PIXEL_YC* const* images, int neighbours, PictureView out,
                       const LowbandColourParams& params, bool residual) {
    const PassCoefficients<V> k = pass_coefficients<V>(params, residual);
    if (residual)
        run_pass<V, true>(neighbours, images, out.w, out.h, out.data, out.stride, k);
    else
        run_pass<V, false>(neighbours, images, out.w, out.h, out.data, out.stride, k);
}

}  // namespace
}  // namespace quenlor
