// Low-band temporal filter and colour adjustment: the stage, its portable pass and the table.
// The portable pass takes the same saturating integer steps and the same single-precision
// operations in the same order as the SSE2 one, one channel at a time.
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

struct Pass {
    std::int16_t threshold[3];
    float gain[3];
    float hue_sin, hue_cos;
    bool accumulate;
};

void run_pass(const PIXEL_YC* const* images, int neighbours, int w, int h, PIXEL_YC* out, int out_stride,
              const Pass& p) {
    for (int row = 0; row < h; ++row) {
        for (int x = 0; x < w; ++x) {
            const std::size_t at = std::size_t(row) * kImageStride + x;
            float m[3];
            for (int ch = 0; ch < 3; ++ch) {
                const int c = channel(images[0][at], ch), t = p.threshold[ch];
                const int hi = saturate16(c + t), lo = saturate16(c - t);
                int sum = saturate16(c + c), count = 2;
                for (int k = 1; k <= neighbours; ++k) {
                    const int v = channel(images[k][at], ch);
                    if (lo < v && v < hi) {
                        sum = saturate16(sum + v);
                        ++count;
                    }
                }
                const float mean = static_cast<float>(sum) * reciprocal_estimate(static_cast<float>(count));
                m[ch] = mean * p.gain[ch];
            }
            // The vector form computes y as m_y * 1 + m_y * 0; m_y is finite, so that is m_y
            // (or a zero of either sign, which converts alike).
            const float y = m[0];
            const float cb = m[1] * p.hue_cos + m[2] * (-p.hue_sin);
            const float cr = m[2] * p.hue_cos + m[1] * p.hue_sin;
            PIXEL_YC& d = out[std::size_t(row) * out_stride + x];
            if (p.accumulate) {
                d.y = saturate16(d.y + to_int16(y));
                d.cb = saturate16(d.cb + to_int16(cb));
                d.cr = saturate16(d.cr + to_int16(cr));
            } else {
                d = {to_int16(y), to_int16(cb), to_int16(cr)};
            }
        }
    }
}

}  // namespace

void lowband_pass_scalar(const PIXEL_YC* const* images, int neighbours, PictureView out,
                         const LowbandColourParams& params, bool residual) {
    const std::int16_t ty = params.threshold_y, tc = params.threshold_c;
    const Pass pass{{ty, tc, tc},
                    {residual ? 0.0f : params.gain_y, params.gain_cb, params.gain_cr},
                    params.hue_sin,
                    params.hue_cos,
                    residual};
    run_pass(images, neighbours, out.w, out.h, out.data, out.stride, pass);
}

void init_lowband_kernels(LowbandKernels& k, InstructionSet isa) {
    k.pass = lowband_pass_scalar;
#if QUENLOR_X86_SIMD
    if (isa >= InstructionSet::kSse2) init_lowband_kernels_sse2(k);
    if (isa >= InstructionSet::kAvx2) init_lowband_kernels_avx2(k);
#else
    (void)isa;
#endif
}

void lowband_colour_filter(const LowbandKernels& k, int radius, int frame, int frame_n, PictureView out,
                           const LowbandColourParams& params, const AnalysisSlot* slots) {
    const PIXEL_YC* images[kMaxWindowFrames];
    int n = lowband::window_images(radius, frame, frame_n, slots, false, images);
    k.pass(images, n, out, params, false);
    n = lowband::window_images(radius, frame, frame_n, slots, true, images);
    k.pass(images, n, out, params, true);
}

}  // namespace quenlor
