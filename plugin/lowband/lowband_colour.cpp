// Low-band temporal filter and colour adjustment: the stage, its portable form and the table.
// The portable form takes the same saturating integer steps and the same single-precision
// operations in the same order as the x86 forms, one channel at a time.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/reciprocal.h"
#include "lowband/lowband_colour.h"
#include "lowband/lowband_window.h"

namespace quenlor {
namespace {

inline std::int16_t saturate16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

inline std::int16_t channel(const PIXEL_YC& p, int ch) { return ch == 0 ? p.y : ch == 1 ? p.cb : p.cr; }

// Rounds to nearest, ties to even, then saturates. |v| stays far below 2^31 here (the mean is
// at most 32768 in magnitude, times a gain of a few units), where this matches the vector
// rounding conversion and saturating pack.
inline std::int16_t to_int16(float v) { return saturate16(static_cast<int>(std::nearbyint(v))); }

struct Band {
    const PIXEL_YC* const* images;
    float gain[3];
};

struct Colour {
    std::int16_t threshold[3];
    float hue_sin, hue_cos;
};

// y', cb' and cr' of the pixel at `at` of one band's images, rounded and saturated.
void colour_of(const Band& b, int neighbours, std::size_t at, const Colour& p, std::int16_t out[3]) {
    float m[3];
    for (int ch = 0; ch < 3; ++ch) {
        const int c = channel(b.images[0][at], ch), t = p.threshold[ch];
        const int hi = saturate16(c + t), lo = saturate16(c - t);
        int sum = saturate16(c + c), count = 2;
        for (int k = 1; k <= neighbours; ++k) {
            const int v = channel(b.images[k][at], ch);
            if (lo < v && v < hi) {
                sum = saturate16(sum + v);
                ++count;
            }
        }
        const float mean = static_cast<float>(sum) * reciprocal_estimate(static_cast<float>(count));
        m[ch] = mean * b.gain[ch];
    }
    // The vector form computes y as m_y * 1 + m_y * 0; m_y is finite, so that is m_y (or a
    // zero of either sign, which converts alike).
    out[0] = to_int16(m[0]);
    out[1] = to_int16(m[1] * p.hue_cos + m[2] * (-p.hue_sin));
    out[2] = to_int16(m[2] * p.hue_cos + m[1] * p.hue_sin);
}

}  // namespace

void lowband_filter_scalar(const PIXEL_YC* const* lowband, const PIXEL_YC* const* residual, int neighbours,
                           PictureView out, const LowbandColourParams& params) {
    const std::int16_t ty = params.threshold_y, tc = params.threshold_c;
    const Colour colour{{ty, tc, tc}, params.hue_sin, params.hue_cos};
    const Band low{lowband, {params.gain_y, params.gain_cb, params.gain_cr}};
    // Luma gain 0: the residual's luma result is 0 and adds nothing.
    const Band res{residual, {0.0f, params.gain_cb, params.gain_cr}};
    for (int row = 0; row < out.h; ++row)
        for (int x = 0; x < out.w; ++x) {
            const std::size_t at = std::size_t(row) * kImageStride + x;
            std::int16_t l[3], r[3];
            colour_of(low, neighbours, at, colour, l);
            colour_of(res, neighbours, at, colour, r);
            out.data[std::size_t(row) * out.stride + x] = {l[0], saturate16(l[1] + r[1]), saturate16(l[2] + r[2])};
        }
}

void init_lowband_kernels(LowbandKernels& k, InstructionSet isa) {
    k.filter = lowband_filter_scalar;
#if QUENLOR_X86_SIMD
    if (isa >= InstructionSet::kSse2) init_lowband_kernels_sse2(k);
    if (isa >= InstructionSet::kAvx2) init_lowband_kernels_avx2(k);
#else
    (void)isa;
#endif
}

void lowband_colour_filter(const LowbandKernels& k, int radius, int frame, int frame_n, PictureView out,
                           const LowbandColourParams& params, const AnalysisSlot* slots) {
    lowband_colour_rows(k, radius, frame, frame_n, out, params, slots, 0, out.h);
}

void lowband_colour_rows(const LowbandKernels& k, int radius, int frame, int frame_n, PictureView out,
                         const LowbandColourParams& params, const AnalysisSlot* slots, int row_begin, int row_end) {
    const PIXEL_YC* lowband[kMaxWindowFrames];
    const PIXEL_YC* residual[kMaxWindowFrames];
    const int n = lowband::window_images(radius, frame, frame_n, slots, false, lowband);
    lowband::window_images(radius, frame, frame_n, slots, true, residual);
    // Every pixel depends on its own position alone: the rows are a picture of their own, and
    // so are the images' rows that go with them.
    const std::size_t skip = std::size_t(row_begin) * kImageStride;
    for (int i = 0; i <= n; ++i) {
        lowband[i] += skip;
        residual[i] += skip;
    }
    k.filter(lowband, residual, n, {out.row(row_begin), out.w, row_end - row_begin, out.stride}, params);
}

}  // namespace quenlor
