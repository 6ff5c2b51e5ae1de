// The output frame: the rebuilt luma detail converted and added to the base picture's luma,
// and the base picture's chroma through the ChromaCurve.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/layout.h"
#include "wavelet/analysis.h"
#include "wavelet/synthesis.h"

namespace quenlor {
namespace {

// Chroma of pixels x0 .. x1 - 1 of one row w pixels wide interpolated from 4:1:1 to 4:2:2;
// x0 and x1 are multiples of 4.
void interpolate_411_run(const PIXEL_YC* temp, PIXEL_YC* edit, int x0, int x1, int w, const std::int16_t* curve) {
    // Each group of four takes its first pair's mean; its second pair takes
    // the mean of this and the next group's first pair, or its own pair in the last group.
    for (int p = x0; p < x1; p += 4) {
        const std::int32_t cb01 = std::int32_t(temp[p].cb) + temp[p + 1].cb;
        const std::int32_t cr01 = std::int32_t(temp[p].cr) + temp[p + 1].cr;
        std::int32_t cb23, cr23;
        if (p + 4 < w) {
            cb23 = (cb01 + temp[p + 4].cb + temp[p + 5].cb) >> 2;
            cr23 = (cr01 + temp[p + 4].cr + temp[p + 5].cr) >> 2;
        } else {
            cb23 = (std::int32_t(temp[p + 2].cb) + temp[p + 3].cb) >> 1;
            cr23 = (std::int32_t(temp[p + 2].cr) + temp[p + 3].cr) >> 1;
        }
        const std::int16_t b01 = curve_at(curve, cb01 >> 1), r01 = curve_at(curve, cr01 >> 1);
        const std::int16_t b23 = curve_at(curve, cb23), r23 = curve_at(curve, cr23);
        edit[p].cb = edit[p + 1].cb = b01;
        edit[p].cr = edit[p + 1].cr = r01;
        edit[p + 2].cb = edit[p + 3].cb = b23;
        edit[p + 2].cr = edit[p + 3].cr = r23;
    }
}

// kOutputBlock picture columns are converted together: their detail (30 KiB) stays in the
// first-level cache while the rows of the block are written.
// Rows of the block fetched ahead of the one being written.
constexpr int kRowsAhead = 2;

}  // namespace

void synthesize_output(const ConvertKernels& convert_kernels, const PIXEL_YC* base, PictureView out,
                       float residual_gain_y, float offset_y, bool interpolate_411, const float* plane,
                       const std::int16_t* chroma_curve) {
    synthesize_output_blocks(convert_kernels, base, out, residual_gain_y, offset_y, interpolate_411, plane,
                             chroma_curve, 0, output_blocks(out.w));
}

void synthesize_output_blocks(const ConvertKernels& convert_kernels, const PIXEL_YC* base, PictureView out,
                              float residual_gain_y, float offset_y, bool interpolate_411, const float* plane,
                              const std::int16_t* chroma_curve, int block_begin, int block_end) {
    const int w = out.w, h = out.h;
    const std::size_t stride = out.stride;
    const int k = column_margin(w);
    const int e = field_margin(h);
    const int lines = h / 2;
    const ConvertColumnFn convert = convert_kernels.convert_column;

    // The picture goes in blocks of columns: each column's two fields are converted into the
    // block's detail, then the block's pixels are written row by row, luma and chroma at once,
    // so that the base picture is read once and the output written once, along their rows.
    alignas(16) std::int16_t detail[kOutputBlock][kMaxHeight];
    for (int m0 = block_begin * kOutputBlock; m0 < std::min(w, block_end * kOutputBlock); m0 += kOutputBlock) {
        const int count = std::min(kOutputBlock, w - m0);
        for (int q = 0; q < count; ++q) {
            const float* row = plane + std::size_t(k + m0 + q) * kPlaneStride;
            for (int f = 0; f < 2; ++f)
                convert(lines, detail[q] + f * lines, row + 256 * f + e, residual_gain_y, offset_y);
        }
        for (int r = 0; r < h; ++r) {
            const PIXEL_YC* temp = base + r * stride + m0;
            PIXEL_YC* edit = out.data + r * stride + m0;
            const int at = (r & 1) * lines + (r >> 1);
            if (r + kRowsAhead < h) {
                const char* t = reinterpret_cast<const char*>(temp + kRowsAhead * stride);
                const char* o = reinterpret_cast<const char*>(edit + kRowsAhead * stride);
                for (std::size_t b = 0; b < count * sizeof(PIXEL_YC); b += 64) {
                    __builtin_prefetch(t + b, 0);
                    __builtin_prefetch(o + b, 1);
                }
            }
            for (int q = 0; q < count; ++q) {
                // The detail is already saturated; the sum wraps modulo 2^16.
                edit[q].y = static_cast<std::int16_t>(static_cast<std::uint16_t>(temp[q].y) +
                                                      static_cast<std::uint16_t>(detail[q][at]));
            }
            if (interpolate_411)
                interpolate_411_run(temp - m0, edit - m0, m0, m0 + count, w, chroma_curve);
            else
                convert_kernels.curve_chroma(count, temp, edit, chroma_curve);
        }
    }
}

}  // namespace quenlor
