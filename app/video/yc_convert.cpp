/*
 * Maps YUV code values to PIXEL_YC values and back, and turns planes into pictures one sample at a
 * time. The formulas in to_yc and from_yc define the mapping; tables keeps the first direction
 * ready for every code of a depth, and planes_to_yc_rows_scalar looks its samples up there.
 * chroma_row_of decides which chroma row serves a luma row.
 */
#include "video/yc_convert.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "video/video_io.h"
#include "video/yc_pack.h"

namespace quenlor::app {

namespace {

// a / b rounded to nearest, halves away from zero; b > 0.
long long div_round(long long a, long long b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

std::int16_t saturate16(long long v) { return static_cast<std::int16_t>(std::clamp<long long>(v, -32768, 32767)); }

// Nominal ranges at 8 bits: luma 16 + 219, chroma 128 +- 112; both map onto 4096 steps.
long long to_yc(int code, int bit_depth, int zero, int span) {
    // Needs a bit_depth of at least 8, as s is a shift count. At 10 bits, luma 940 gives (940 -
    // 64) * 4096 / 876 = 4096, the same as 235 at 8 bits.
    const int s = bit_depth - 8;
    return div_round(static_cast<long long>(code - (zero << s)) * 4096, static_cast<long long>(span) << s);
}

// At 8 bits, luma 2048 gives 109.5, rounded to 110, plus 16 = 126. Values beyond the nominal range
// need the clamp: 5000 gives 283, which becomes 255.
int from_yc(int value, int bit_depth, int zero, int span) {
    const int s = bit_depth - 8;
    const long long code = div_round(static_cast<long long>(value) * (static_cast<long long>(span) << s), 4096) +
                           (static_cast<long long>(zero) << s);
    return static_cast<int>(std::clamp<long long>(code, 0, (1LL << bit_depth) - 1));
}

// Lookup tables per bit depth, built on first use.
struct CodeTables {
    std::vector<std::int16_t> luma_to, chroma_to;  // code -> PIXEL_YC value
};

const CodeTables& tables(int bit_depth) {
    // Indexed by the bit depth itself, so 16 is the largest allowed. Threads may ask for the same
    // depth at once: call_once makes them wait for one build, and the table is not changed
    // afterwards.
    static std::array<CodeTables, 17> all;
    static std::array<std::once_flag, 17> once;
    std::call_once(once[bit_depth], [bit_depth] {
        CodeTables& t = all[bit_depth];
        const int codes = 1 << bit_depth;
        t.luma_to.resize(codes);
        t.chroma_to.resize(codes);
        for (int c = 0; c < codes; ++c) {
            t.luma_to[c] = luma_to_yc(c, bit_depth);
            t.chroma_to[c] = chroma_to_yc(c, bit_depth);
        }
    });
    return all[bit_depth];
}

// A sample as an index into the tables: two-byte samples may hold any 16-bit value, and those
// above the stated depth read as its top code.
int sample(const std::uint8_t* row, int x, bool wide, int top) {
    if (!wide) return row[x];
    // At 10 bits the bytes ff ff read as 65535 and become 1023, the last entry; without the limit
    // the lookup would run past the table.
    return std::min(row[2 * x] | (row[2 * x + 1] << 8), top);
}

}  // namespace

std::int16_t luma_to_yc(int code, int bit_depth) { return saturate16(to_yc(code, bit_depth, 16, 219)); }
int luma_from_yc(int value, int bit_depth) { return from_yc(value, bit_depth, 16, 219); }
std::int16_t chroma_to_yc(int code, int bit_depth) { return saturate16(to_yc(code, bit_depth, 128, 224)); }
int chroma_from_yc(int value, int bit_depth) { return from_yc(value, bit_depth, 128, 224); }

// Rounds up: a width of 5 at shift 1 has 3 chroma columns.
int chroma_width(const PlaneLayout& layout, int width) { return (width + (1 << layout.shift_x) - 1) >> layout.shift_x; }
int chroma_height(const PlaneLayout& layout, int height) {
    return (height + (1 << layout.shift_y) - 1) >> layout.shift_y;
}

int chroma_row_of(const PlaneLayout& layout, int y, int height, bool fields) {
    if (layout.shift_y == 0) return y;
    int row;
    if (fields) {
        // Row y is row y >> 1 of field y & 1; that field's chroma rows interleave the same way.
        const int field = y & 1;
        row = (((y >> 1) >> layout.shift_y) << 1) | field;
    } else {
        row = y >> layout.shift_y;
    }
    // With fields at 4:2:0, rows 0 to 3 use chroma rows 0, 1, 0, 1. In a picture of 6 rows, row 5
    // works out as chroma row 3, but the plane ends at row 2, so it takes that one.
    return std::min(row, chroma_height(layout, height) - 1);
}

void planes_to_yc_scalar(const PlaneLayout& layout, const PlaneRefs& planes, int width, int height, bool fields,
                         PIXEL_YC* dst, int stride) {
    planes_to_yc_rows_scalar(layout, planes, width, height, fields, dst, stride, 0, height);
}

// begin and end count rows of the whole picture, and dst and planes point at its start, so calls
// on separate ranges write separate rows. stride counts pixels, linesize bytes.
void planes_to_yc_rows_scalar(const PlaneLayout& layout, const PlaneRefs& planes, int width, int height, bool fields,
                              PIXEL_YC* dst, int stride, int begin, int end) {
    const CodeTables& t = tables(layout.bit_depth);
    const bool wide = layout.bit_depth > 8;
    const int top = (1 << layout.bit_depth) - 1;
    for (int y = begin; y < end; ++y) {
        PIXEL_YC* out = dst + static_cast<std::ptrdiff_t>(y) * stride;
        const std::uint8_t* luma = planes.data[0] + y * planes.linesize[0];
        for (int x = 0; x < width; ++x) out[x].y = t.luma_to[sample(luma, x, wide, top)];
        if (layout.mono) {
            for (int x = 0; x < width; ++x) out[x].cb = out[x].cr = 0;
            continue;
        }
        const int cy = chroma_row_of(layout, y, height, fields);
        const std::uint8_t* cb = planes.data[1] + cy * planes.linesize[1];
        const std::uint8_t* cr = planes.data[2] + cy * planes.linesize[2];
        for (int x = 0; x < width; ++x) {
            const int cx = x >> layout.shift_x;
            out[x].cb = t.chroma_to[sample(cb, cx, wide, top)];
            out[x].cr = t.chroma_to[sample(cr, cx, wide, top)];
        }
    }
}

}  // namespace quenlor::app
