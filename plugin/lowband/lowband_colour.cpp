// Low-band temporal filter and colour adjustment, SIMD form. One implementation serves both
// kernel sets (SSE2 integer and single-precision SIMD only).
//
// Each pixel is four 16-bit lanes (y, cb, cr, spare) and two pixels share an integer register
// for the threshold test, the saturating sums and the counts. The spare lane carries a
// threshold of 0 (nothing admitted) and a gain of 0, so whatever it loads never matters. The
// float part works one pixel per register; the hue rotation is
//   (1, cos, cos, 1) * m + (0, -sin, sin, 0) * (m with cb and cr exchanged).
#include "lowband/lowband_colour.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "cpu/reciprocal.h"
#include "lowband/lowband_window.h"

namespace quenlor {
namespace {

// Coefficient vectors of one call.
struct Coefficients {
    __m128i threshold;      // (ty, tc, tc, 0) for both pixels of a pair
    __m128 gain_lowband;    // (gy, gcb, gcr, 0)
    __m128 gain_residual;   // (0, gcb, gcr, 0)
    __m128 rotate_same;     // (1, cos, cos, 1)
    __m128 rotate_swapped;  // (0, -sin, sin, 0)
};

// Pixels p[0] and p[1] as (y, cb, cr, spare) each; the spare lane holds the next pixel's y.
// Reads 8 bytes from p[1], which stays inside a 800-pixel image row for x + 1 < 720.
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

// Thresholded sums and counts of one pair over the window: images[0] is the current frame,
// images[1..N] the neighbours in visiting order, all offset to the pair's first pixel.
template <int N, bool Single>
inline void window_sums(const PIXEL_YC* const* images, __m128i threshold, __m128i& sum, __m128i& count) {
    auto load = [](const PIXEL_YC* p) { return Single ? load_single(p) : load_pair(p); };
    const __m128i c = load(images[0]);
    const __m128i hi = _mm_adds_epi16(c, threshold);
    const __m128i lo = _mm_subs_epi16(c, threshold);
    sum = _mm_adds_epi16(c, c);
    count = _mm_set1_epi16(2);
    for (int k = 1; k <= N; ++k) {
        const __m128i v = load(images[k]);
        const __m128i admitted = _mm_and_si128(_mm_cmpgt_epi16(v, lo), _mm_cmpgt_epi16(hi, v));
        sum = _mm_adds_epi16(sum, _mm_and_si128(v, admitted));
        count = _mm_sub_epi16(count, admitted);  // admitted lanes are -1
    }
}

// Mean, gain and rotation of one pixel; sum32 and count32 hold its four lanes as int32.
inline __m128i colour_pixel(__m128i sum32, __m128i count32, __m128 gain, const Coefficients& k) {
    __m128 m = _mm_mul_ps(_mm_cvtepi32_ps(sum32), reciprocal_estimate_ps(_mm_cvtepi32_ps(count32)));
    m = _mm_mul_ps(m, gain);
    const __m128 swapped = _mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128 r = _mm_add_ps(_mm_mul_ps(m, k.rotate_same), _mm_mul_ps(swapped, k.rotate_swapped));
    return _mm_cvtps_epi32(r);
}

// Both pixels of a pair, back to int16 with saturation: (y0, cb0, cr0, 0, y1, cb1, cr1, 0).
inline __m128i colour_pair(__m128i sum, __m128i count, __m128 gain, const Coefficients& k) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i s0 = _mm_srai_epi32(_mm_unpacklo_epi16(sum, sum), 16);
    const __m128i s1 = _mm_srai_epi32(_mm_unpackhi_epi16(sum, sum), 16);
    const __m128i n0 = _mm_unpacklo_epi16(count, zero);
    const __m128i n1 = _mm_unpackhi_epi16(count, zero);
    return _mm_packs_epi32(colour_pixel(s0, n0, gain, k), colour_pixel(s1, n1, gain, k));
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

// One pass over w x h pixels; Accumulate adds to the picture with saturation instead of
// storing.
template <int N, bool Accumulate>
void run_pass(const PIXEL_YC* const* images, int w, int h, PIXEL_YC* out, int out_stride, __m128 gain,
              const Coefficients& k) {
    for (int row = 0; row < h; ++row) {
        const PIXEL_YC* at[N + 1];  // local, so the pointers stay in registers across the stores
        for (int i = 0; i <= N; ++i) at[i] = images[i] + std::size_t(row) * kImageStride;
        PIXEL_YC* dst = out + std::size_t(row) * out_stride;
        int x = 0;
        for (; x + 2 <= w; x += 2) {
            __m128i sum, count;
            window_sums<N, false>(at, k.threshold, sum, count);
            __m128i v = compact_pair(colour_pair(sum, count, gain, k));
            if constexpr (Accumulate) v = _mm_adds_epi16(load12(dst + x), v);
            store12(dst + x, v);
            for (int i = 0; i <= N; ++i) at[i] += 2;
        }
        if (x < w) {
            __m128i sum, count;
            window_sums<N, true>(at, k.threshold, sum, count);
            __m128i v = colour_pair(sum, count, gain, k);
            if constexpr (Accumulate) v = _mm_adds_epi16(load6(dst + x), v);
            store6(dst + x, v);
        }
    }
}

template <bool Accumulate>
void run_pass(int neighbours, const PIXEL_YC* const* images, int w, int h, PIXEL_YC* out, int out_stride,
              __m128 gain, const Coefficients& k) {
    switch (neighbours) {
        case 0: run_pass<0, Accumulate>(images, w, h, out, out_stride, gain, k); break;
        case 2: run_pass<2, Accumulate>(images, w, h, out, out_stride, gain, k); break;
        case 4: run_pass<4, Accumulate>(images, w, h, out, out_stride, gain, k); break;
        case 6: run_pass<6, Accumulate>(images, w, h, out, out_stride, gain, k); break;
        default: run_pass<8, Accumulate>(images, w, h, out, out_stride, gain, k); break;
    }
}

}  // namespace

void lowband_colour_filter(int radius, FILTER_PROC_INFO* fpip, const LowbandColourParams& params,
                           const AnalysisSlot* slots) {
    const std::int16_t ty = params.threshold_y, tc = params.threshold_c;
    const Coefficients k{
        _mm_set_epi16(0, tc, tc, ty, 0, tc, tc, ty),
        _mm_set_ps(0.0f, params.gain_cr, params.gain_cb, params.gain_y),
        _mm_set_ps(0.0f, params.gain_cr, params.gain_cb, 0.0f),
        _mm_set_ps(1.0f, params.hue_cos, params.hue_cos, 1.0f),
        _mm_set_ps(0.0f, params.hue_sin, -params.hue_sin, 0.0f),
    };
    const PIXEL_YC* images[1 + 2 * lowband::kMaxRadius];

    int n = lowband::window_images(radius, fpip->frame, fpip->frame_n, slots, false, images);
    run_pass<false>(n, images, fpip->w, fpip->h, fpip->ycp_temp, fpip->max_w, k.gain_lowband, k);
    n = lowband::window_images(radius, fpip->frame, fpip->frame_n, slots, true, images);
    run_pass<true>(n, images, fpip->w, fpip->h, fpip->ycp_temp, fpip->max_w, k.gain_residual, k);
}

}  // namespace quenlor
