// SSE2 form of the low-band pass. One form serves both kernel sets.
//
// Every value goes through the same lane arithmetic as in a four-lane (y, cb, cr, spare)
// pixel vector whose spare lane has threshold 0 and gain 0; the hue rotation is
//   m * (1, cos, cos) + (m with cb and cr exchanged) * (0, -sin, sin).
// Two layouts share it:
// - groups of eight pixels, 48 bytes, in three integer registers exactly as they lie in
//   memory (no spare lanes), with the per-lane thresholds, gains and rotation coefficients
//   following the channel pattern y cb cr y cb cr ...; the exchanged vector takes each cb
//   lane's partner cr and back, across register boundaries where a pixel straddles them;
// - pairs of pixels as (y, cb, cr, spare) x 2 for the columns left over at the row's end.
#include "lowband/lowband_colour.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "common/layout.h"
#include "common/x86/reciprocal_sse2.h"

namespace quenlor {
namespace {

// The channel of the i-th int16 of a run of PIXEL_YC: 0 y, 1 cb, 2 cr.
constexpr int channel_of(int i) { return i % 3; }

// Coefficient vectors of one call, for both layouts. In the group layout vector j holds the
// values 4j .. 4j + 3 of four pixels; the pattern repeats every three vectors.
struct Coefficients {
    __m128i group_threshold[3];  // 24 int16 of eight pixels
    __m128 group_same[3];        // 1 on y, cos on cb and cr
    __m128 group_swapped[3];     // 0 on y, -sin on cb, sin on cr
    __m128i pair_threshold;      // (ty, tc, tc, 0) twice
    __m128 pair_same;            // (1, cos, cos, 1)
    __m128 pair_swapped;         // (0, -sin, sin, 0)
};

// The gains of one pass.
struct PassGains {
    __m128 group[3];
    __m128 pair;  // (gy, gcb, gcr, 0)
};

__m128 channel_pattern_ps(int j, float y, float cb, float cr) {
    alignas(16) float v[4];
    for (int l = 0; l < 4; ++l) {
        const int ch = channel_of(4 * j + l);
        v[l] = ch == 0 ? y : ch == 1 ? cb : cr;
    }
    return _mm_load_ps(v);
}

__m128i channel_pattern_epi16(int j, std::int16_t y, std::int16_t c) {
    alignas(16) std::int16_t v[8];
    for (int l = 0; l < 8; ++l) v[l] = channel_of(8 * j + l) == 0 ? y : c;
    return _mm_load_si128(reinterpret_cast<const __m128i*>(v));
}

PassGains pass_gains(float gy, float gcb, float gcr) {
    return {
        {channel_pattern_ps(0, gy, gcb, gcr), channel_pattern_ps(1, gy, gcb, gcr), channel_pattern_ps(2, gy, gcb, gcr)},
        _mm_set_ps(0.0f, gcr, gcb, gy)};
}

// ---- shared lane arithmetic --------------------------------------------------------------

// Thresholded sums and counts over the window for one register of values: c is the current
// frame's, load(k) neighbour k's (k = 1 .. N in visiting order).
template <int N, class Load>
inline void window_sums(__m128i c, __m128i threshold, Load load, __m128i& sum, __m128i& count) {
    const __m128i hi = _mm_adds_epi16(c, threshold);
    const __m128i lo = _mm_subs_epi16(c, threshold);
    sum = _mm_adds_epi16(c, c);
    count = _mm_set1_epi16(2);
    for (int k = 1; k <= N; ++k) {
        const __m128i v = load(k);
        const __m128i admitted = _mm_and_si128(_mm_cmpgt_epi16(v, lo), _mm_cmpgt_epi16(hi, v));
        sum = _mm_adds_epi16(sum, _mm_and_si128(v, admitted));
        count = _mm_sub_epi16(count, admitted);  // admitted lanes are -1
    }
}

// float(sum) x R(count) x gain for four lanes held as int32.
inline __m128 mean_times_gain(__m128i sum32, __m128i count32, __m128 gain) {
    const __m128 m = _mm_mul_ps(_mm_cvtepi32_ps(sum32), reciprocal_estimate_ps(_mm_cvtepi32_ps(count32)));
    return _mm_mul_ps(m, gain);
}

inline __m128i sum_lo32(__m128i s) { return _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16); }
inline __m128i sum_hi32(__m128i s) { return _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16); }
inline __m128i count_lo32(__m128i n) { return _mm_unpacklo_epi16(n, _mm_setzero_si128()); }
inline __m128i count_hi32(__m128i n) { return _mm_unpackhi_epi16(n, _mm_setzero_si128()); }

inline __m128i rotate(__m128 m, __m128 swapped, __m128 same_coef, __m128 swapped_coef) {
    return _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(m, same_coef), _mm_mul_ps(swapped, swapped_coef)));
}

// ---- groups of eight pixels ----------------------------------------------------------------

inline __m128i load16(const PIXEL_YC* p, int j) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(p) + 16 * j));
}
inline void store16(PIXEL_YC* p, int j, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(reinterpret_cast<char*>(p) + 16 * j), v);
}

// Colour of twelve values (four pixels) in m0 (values 0-3: y cb cr y), m1 (4-7: cb cr y cb),
// m2 (8-11: cr y cb cr).
inline void rotate12(__m128 m0, __m128 m1, __m128 m2, const Coefficients& k, __m128i& r0, __m128i& r1, __m128i& r2) {
    const __m128 p0 = _mm_shuffle_ps(m0, m0, _MM_SHUFFLE(3, 1, 2, 0));  // m0[0] m0[2] m0[1] m0[3]
    const __m128 a = _mm_shuffle_ps(m1, m2, _MM_SHUFFLE(0, 0, 2, 2));   // m1[2] m1[2] m2[0] m2[0]
    const __m128 p1 = _mm_shuffle_ps(m1, a, _MM_SHUFFLE(2, 0, 0, 1));   // m1[1] m1[0] m1[2] m2[0]
    const __m128 b = _mm_shuffle_ps(m1, m2, _MM_SHUFFLE(1, 1, 3, 3));   // m1[3] m1[3] m2[1] m2[1]
    const __m128 p2 = _mm_shuffle_ps(b, m2, _MM_SHUFFLE(2, 3, 2, 0));   // m1[3] m2[1] m2[3] m2[2]
    r0 = rotate(m0, p0, k.group_same[0], k.group_swapped[0]);
    r1 = rotate(m1, p1, k.group_same[1], k.group_swapped[1]);
    r2 = rotate(m2, p2, k.group_same[2], k.group_swapped[2]);
}

// Eight pixels from x: at[0] current frame, at[1..N] neighbours, all at the group's start.
template <int N, bool Accumulate>
inline void filter_group(const PIXEL_YC* const* at, PIXEL_YC* dst, const Coefficients& k, const PassGains& g) {
    __m128i sum[3], count[3];
    for (int j = 0; j < 3; ++j)
        window_sums<N>(
            load16(at[0], j), k.group_threshold[j], [&](int n) { return load16(at[n], j); }, sum[j], count[j]);
    // Values 0-7, 8-15, 16-23 as six float vectors; the channel pattern repeats after three.
    const __m128 m0 = mean_times_gain(sum_lo32(sum[0]), count_lo32(count[0]), g.group[0]);
    const __m128 m1 = mean_times_gain(sum_hi32(sum[0]), count_hi32(count[0]), g.group[1]);
    const __m128 m2 = mean_times_gain(sum_lo32(sum[1]), count_lo32(count[1]), g.group[2]);
    const __m128 m3 = mean_times_gain(sum_hi32(sum[1]), count_hi32(count[1]), g.group[0]);
    const __m128 m4 = mean_times_gain(sum_lo32(sum[2]), count_lo32(count[2]), g.group[1]);
    const __m128 m5 = mean_times_gain(sum_hi32(sum[2]), count_hi32(count[2]), g.group[2]);
    __m128i r[6];
    rotate12(m0, m1, m2, k, r[0], r[1], r[2]);
    rotate12(m3, m4, m5, k, r[3], r[4], r[5]);
    for (int j = 0; j < 3; ++j) {
        __m128i v = _mm_packs_epi32(r[2 * j], r[2 * j + 1]);
        if constexpr (Accumulate) v = _mm_adds_epi16(load16(dst, j), v);
        store16(dst, j, v);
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
inline __m128i colour_pair(__m128i sum, __m128i count, const Coefficients& k, const PassGains& g) {
    const __m128 m0 = mean_times_gain(sum_lo32(sum), count_lo32(count), g.pair);
    const __m128 m1 = mean_times_gain(sum_hi32(sum), count_hi32(count), g.pair);
    const __m128 p0 = _mm_shuffle_ps(m0, m0, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128 p1 = _mm_shuffle_ps(m1, m1, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_packs_epi32(rotate(m0, p0, k.pair_same, k.pair_swapped), rotate(m1, p1, k.pair_same, k.pair_swapped));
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
inline void filter_pair(const PIXEL_YC* const* at, PIXEL_YC* dst, const Coefficients& k, const PassGains& g) {
    __m128i sum, count;
    window_sums<N>(
        load_pair(at[0]), k.pair_threshold, [&](int n) { return load_pair(at[n]); }, sum, count);
    __m128i v = compact_pair(colour_pair(sum, count, k, g));
    if constexpr (Accumulate) v = _mm_adds_epi16(load12(dst), v);
    store12(dst, v);
}

template <int N, bool Accumulate>
inline void filter_single(const PIXEL_YC* const* at, PIXEL_YC* dst, const Coefficients& k, const PassGains& g) {
    __m128i sum, count;
    window_sums<N>(
        load_single(at[0]), k.pair_threshold, [&](int n) { return load_single(at[n]); }, sum, count);
    __m128i v = colour_pair(sum, count, k, g);
    if constexpr (Accumulate) v = _mm_adds_epi16(load6(dst), v);
    store6(dst, v);
}

// ---- passes ----------------------------------------------------------------------------------

// One pass over w x h pixels; Accumulate adds to the picture with saturation instead of
// storing.
template <int N, bool Accumulate>
void run_pass(const PIXEL_YC* const* images, int w, int h, PIXEL_YC* out, int out_stride, const Coefficients& k,
              const PassGains& g) {
    for (int row = 0; row < h; ++row) {
        const PIXEL_YC* at[N + 1];  // local, so the pointers stay in registers across the stores
        for (int i = 0; i <= N; ++i) at[i] = images[i] + std::size_t(row) * kImageStride;
        PIXEL_YC* dst = out + std::size_t(row) * out_stride;
        auto advance = [&](int pixels) {
            for (int i = 0; i <= N; ++i) at[i] += pixels;
            dst += pixels;
        };
        int x = 0;
        for (; x + 8 <= w; x += 8, advance(8)) filter_group<N, Accumulate>(at, dst, k, g);
        for (; x + 2 <= w; x += 2, advance(2)) filter_pair<N, Accumulate>(at, dst, k, g);
        if (x < w) filter_single<N, Accumulate>(at, dst, k, g);
    }
}

template <bool Accumulate>
void run_pass(int neighbours, const PIXEL_YC* const* images, int w, int h, PIXEL_YC* out, int out_stride,
              const Coefficients& k, const PassGains& g) {
    switch (neighbours) {
        case 0:
            run_pass<0, Accumulate>(images, w, h, out, out_stride, k, g);
            break;
        case 2:
            run_pass<2, Accumulate>(images, w, h, out, out_stride, k, g);
            break;
        case 4:
            run_pass<4, Accumulate>(images, w, h, out, out_stride, k, g);
            break;
        case 6:
            run_pass<6, Accumulate>(images, w, h, out, out_stride, k, g);
            break;
        default:
            run_pass<8, Accumulate>(images, w, h, out, out_stride, k, g);
            break;
    }
}

void lowband_pass_sse2(const PIXEL_YC* const* images, int neighbours, PictureView out,
                       const LowbandColourParams& params, bool residual) {
    const std::int16_t ty = params.threshold_y, tc = params.threshold_c;
    const float s = params.hue_sin, c = params.hue_cos;
    Coefficients k;
    for (int j = 0; j < 3; ++j) {
        k.group_threshold[j] = channel_pattern_epi16(j, ty, tc);
        k.group_same[j] = channel_pattern_ps(j, 1.0f, c, c);
        k.group_swapped[j] = channel_pattern_ps(j, 0.0f, -s, s);
    }
    k.pair_threshold = _mm_set_epi16(0, tc, tc, ty, 0, tc, tc, ty);
    k.pair_same = _mm_set_ps(1.0f, c, c, 1.0f);
    k.pair_swapped = _mm_set_ps(0.0f, s, -s, 0.0f);
    const PassGains gains = pass_gains(residual ? 0.0f : params.gain_y, params.gain_cb, params.gain_cr);
    if (residual)
        run_pass<true>(neighbours, images, out.w, out.h, out.data, out.stride, k, gains);
    else
        run_pass<false>(neighbours, images, out.w, out.h, out.data, out.stride, k, gains);
}

}  // namespace

void init_lowband_kernels_sse2(LowbandKernels& k) { k.pass = lowband_pass_sse2; }

}  // namespace quenlor
