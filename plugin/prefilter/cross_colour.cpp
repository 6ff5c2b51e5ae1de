/*
 * Averages chroma with weights 1-2-1 over rows y - 2, y and y + 2 where the samples agree within a
 * threshold. Luma must be close on both sides first; then Cb and Cr are tested and averaged
 * independently. Input comes only from src and output goes only to dst, so no averaged row feeds
 * another.
 */
#include "prefilter/cross_colour.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace quenlor {
namespace {

inline bool near(int a, int b, int t) { return std::abs(a - b) < t; }

}  // namespace

void reduce_cross_colour(ConstPictureView src, PictureView dst, int cce_cl) {
    reduce_cross_colour_rows(src, dst, cce_cl, 0, src.h);
}

void reduce_cross_colour_rows(ConstPictureView src, PictureView dst, int cce_cl, int row_begin, int row_end) {
    // At cce_cl 0 no difference is below the threshold, so every pixel is copied unchanged.
    const int t = static_cast<std::int16_t>(cce_cl * 70);
    const int w = src.w, h = src.h;
    // The first two and last two rows have no rows two away on both sides: copied as they are.
    for (int y : {0, 1, h - 2, h - 1})
        if (y >= row_begin && y < row_end) std::memcpy(dst.row(y), src.row(y), sizeof(PIXEL_YC) * w);
    for (int y = std::max(row_begin, 2); y < std::min(row_end, h - 2); ++y) {
        const PIXEL_YC* up = src.row(y - 2);
        const PIXEL_YC* cur = src.row(y);
        const PIXEL_YC* down = src.row(y + 2);
        PIXEL_YC* out = dst.row(y);
        for (int x = 0; x < w; ++x) {
            const PIXEL_YC c = cur[x], u = up[x], n = down[x];
            PIXEL_YC o = c;
            if (near(u.y, c.y, t) && near(n.y, c.y, t)) {
                // With cb values 96, 100 and 108 the sum 404 gives 101.
                if (near(u.cb, c.cb, t) && near(n.cb, c.cb, t)) o.cb = static_cast<std::int16_t>((n.cb + 2 * c.cb + u.cb) >> 2);
                if (near(u.cr, c.cr, t) && near(n.cr, c.cr, t)) o.cr = static_cast<std::int16_t>((n.cr + 2 * c.cr + u.cr) >> 2);
            }
            out[x] = o;
        }
    }
}

}  // namespace quenlor
