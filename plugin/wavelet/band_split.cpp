// Band split: the picture at quarter scale as a smooth low band L (1 2 1 across, 1 2 1 down
// the field) and the residual R = (P >> 2) - L. All arithmetic is saturating int16.
//
// Rows are walked top to bottom; each field's LineBuffer entry holds, per column, the two
// horizontally filtered rows that the next row of that field needs (upper, lower), so every
// horizontal value is computed once. Rows of the other field never meet. This file holds the
// portable form and the table.
#include "wavelet/band_split.h"

#include <cstddef>
#include <cstdint>

namespace quenlor {
namespace {

inline std::int16_t sat16(int v) { return static_cast<std::int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
inline std::int16_t adds(std::int16_t a, std::int16_t b) { return sat16(a + b); }
inline std::int16_t subs(std::int16_t a, std::int16_t b) { return sat16(a - b); }
inline std::int16_t shr(std::int16_t a, int n) { return static_cast<std::int16_t>(a >> n); }

inline std::int16_t channel(const PIXEL_YC& p, int ch) { return ch == 0 ? p.y : (ch == 1 ? p.cb : p.cr); }
inline void set_channel(PIXEL_YC& p, int ch, std::int16_t v) { (ch == 0 ? p.y : (ch == 1 ? p.cb : p.cr)) = v; }

// H(row, c) of one channel. Rows 0..3 shift each tap before adding; later rows add the
// taps unshifted (saturating) and shift once at the end.
std::int16_t horizontal_value(const PIXEL_YC* row, int w, int c, int ch, bool shifted_taps) {
    auto P = [&](int x) { return channel(row[x], ch); };
    auto q = [&](int x) { return shr(P(x), 2); };
    if (c == 0) return adds(q(0), q(1));
    if (c == w - 1) return adds(q(w - 2), q(w - 1));
    if (shifted_taps) return adds(adds(q(c - 1), shr(P(c), 1)), q(c + 1));
    return shr(adds(adds(P(c - 1), adds(P(c), P(c))), P(c + 1)), 2);
}

}  // namespace

void band_split_rows_scalar(const PIXEL_YC* picture, int w, int h, int stride, PIXEL_YC* lowband, PIXEL_YC* residual,
                            LineEntry* line_even, LineEntry* line_odd, int row_begin, int row_end) {
    // A cut after the first rows starts from the LineBuffer state its two first rows expect:
    // H(r - 2) above H(r), in the form each of those rows was computed in.
    if (row_begin >= 2)
        for (int r = row_begin; r < row_begin + 2; ++r) {
            LineEntry* lb = (r & 1) ? line_odd : line_even;
            const PIXEL_YC* above = picture + static_cast<std::ptrdiff_t>(r - 2) * stride;
            const PIXEL_YC* p = picture + static_cast<std::ptrdiff_t>(r) * stride;
            for (int c = 0; c < w; ++c)
                for (int ch = 0; ch < 3; ++ch) {
                    lb[c].upper[ch] = horizontal_value(above, w, c, ch, r - 2 < 4);
                    lb[c].lower[ch] = horizontal_value(p, w, c, ch, r < 4);
                }
        }
    for (int r = row_begin; r < row_end; ++r) {
        LineEntry* lb = (r & 1) ? line_odd : line_even;
        const PIXEL_YC* p = picture + static_cast<std::ptrdiff_t>(r) * stride;
        const PIXEL_YC* p2 = p + 2 * static_cast<std::ptrdiff_t>(stride);
        PIXEL_YC* lo = lowband + static_cast<std::ptrdiff_t>(r) * kImageStride;
        PIXEL_YC* re = residual + static_cast<std::ptrdiff_t>(r) * kImageStride;
        for (int c = 0; c < w; ++c) {
            const bool edge = c == 0 || c == w - 1;
            for (int ch = 0; ch < 3; ++ch) {
                std::int16_t l;
                if (r < 2) {
                    const std::int16_t h0 = horizontal_value(p, w, c, ch, true);
                    const std::int16_t h2 = horizontal_value(p2, w, c, ch, true);
                    lb[c].upper[ch] = h0;
                    lb[c].lower[ch] = h2;
                    l = shr(adds(h0, h2), edge ? 2 : 3);
                } else if (r < h - 2) {
                    const std::int16_t u = lb[c].upper[ch], m = lb[c].lower[ch];
                    const std::int16_t n = horizontal_value(p2, w, c, ch, r + 2 < 4);
                    lb[c].upper[ch] = m;
                    lb[c].lower[ch] = n;
                    l = edge ? shr(adds(adds(adds(u, m), m), n), 3) : shr(adds(adds(u, adds(m, m)), n), 4);
                } else {
                    l = shr(adds(lb[c].upper[ch], lb[c].lower[ch]), edge ? 2 : 3);
                }
                set_channel(lo[c], ch, l);
                set_channel(re[c], ch, subs(shr(channel(p[c], ch), 2), l));
            }
        }
    }
}

void band_split_scalar(const PIXEL_YC* picture, int w, int h, int stride, PIXEL_YC* lowband, PIXEL_YC* residual,
                       LineEntry* line_even, LineEntry* line_odd) {
    band_split_rows_scalar(picture, w, h, stride, lowband, residual, line_even, line_odd, 0, h);
}

void init_band_split_kernels(BandSplitKernels& k, InstructionSet isa) {
    k.band_split = band_split_scalar;
    k.band_split_rows = band_split_rows_scalar;
#if QUENLOR_X86_SIMD
    if (isa >= InstructionSet::kSse2) init_band_split_kernels_sse2(k);
    if (isa >= InstructionSet::kAvx2) init_band_split_kernels_avx2(k);
#else
    (void)isa;
#endif
}

}  // namespace quenlor
