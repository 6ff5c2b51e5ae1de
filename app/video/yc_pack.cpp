// yc_to_planes: the writers' conversion of PIXEL_YC pictures into planes of code values.
#include "video/yc_pack.h"

#include "core/copy_count.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenlor::app {

namespace {

constexpr int kLumaZero = 16, kLumaSpan = 219, kChromaZero = 128, kChromaSpan = 224;

template <bool Wide>
void put_sample(std::uint8_t* row, int x, int code) {
    if constexpr (!Wide) {
        row[x] = static_cast<std::uint8_t>(code);
    } else {
        row[2 * x] = static_cast<std::uint8_t>(code & 0xff);
        row[2 * x + 1] = static_cast<std::uint8_t>(code >> 8);
    }
}

// The luma rows each chroma row averages, in picture order: rows[first[cy] .. first[cy + 1]).
struct ChromaRows {
    std::vector<int> first, rows;
};

ChromaRows chroma_rows(const PlaneLayout& layout, int height, bool fields) {
    const int ch = chroma_height(layout, height);
    ChromaRows r;
    r.first.assign(ch + 1, 0);
    r.rows.resize(height);
    for (int y = 0; y < height; ++y) ++r.first[chroma_row_of(layout, y, height, fields) + 1];
    for (int cy = 0; cy < ch; ++cy) r.first[cy + 1] += r.first[cy];
    std::vector<int> next(r.first.begin(), r.first.end() - 1);
    for (int y = 0; y < height; ++y) r.rows[next[chroma_row_of(layout, y, height, fields)]++] = y;
    return r;
}

// log2 of n when n is a power of two, else -1.
int log2_exact(int n) {
    if (n <= 0 || (n & (n - 1)) != 0) return -1;
    int k = 0;
    while ((1 << k) < n) ++k;
    return k;
}

// sum / n rounded half away from zero; n > 0.
int mean_of(int sum, int n) {
    const int k = log2_exact(n);
    if (k >= 0) return rounded_mean(sum, k);
    return sum >= 0 ? (sum + n / 2) / n : -((n / 2 - sum) / n);
}

}  // namespace

namespace {

template <bool Wide>
void pack_luma_row(const PIXEL_YC* in, int width, int depth, std::uint8_t* out) {
    for (int x = 0; x < width; ++x) put_sample<Wide>(out, x, code_of(in[x].y, depth, kLumaZero, kLumaSpan));
}

// Chroma row cy from the luma rows it covers, each sample the rounded mean of its pixels.
template <bool Wide>
void pack_chroma_row(const PlaneLayout& layout, const PIXEL_YC* src, int stride, int width, const int* lines,
                     int line_count, std::uint8_t* cb, std::uint8_t* cr, int first_cx) {
    const int sx = layout.shift_x, depth = layout.bit_depth;
    const int cw = chroma_width(layout, width);
    for (int cx = first_cx; cx < cw; ++cx) {
        const int x0 = cx << sx, x1 = std::min(width, (cx + 1) << sx);
        int sum_b = 0, sum_r = 0;
        for (int i = 0; i < line_count; ++i) {
            const PIXEL_YC* row = src + static_cast<std::ptrdiff_t>(lines[i]) * stride;
            for (int x = x0; x < x1; ++x) sum_b += row[x].cb, sum_r += row[x].cr;
        }
        const int n = (x1 - x0) * line_count;
        const int mb = n > 0 ? mean_of(sum_b, n) : 0, mr = n > 0 ? mean_of(sum_r, n) : 0;
        put_sample<Wide>(cb, cx, code_of(mb, depth, kChromaZero, kChromaSpan));
        put_sample<Wide>(cr, cx, code_of(mr, depth, kChromaZero, kChromaSpan));
    }
}

// A picture is packed in parts: chroma rows with the luma rows they cover, or luma rows alone
// without chroma. Parts write disjoint rows, so they may be packed at the same time.
int pack_parts(const PlaneLayout& layout, int height) { return layout.mono ? height : chroma_height(layout, height); }

// Parts [begin, end) of the picture.
template <bool Wide>
void pack_scalar(const PlaneLayout& layout, const PIXEL_YC* src, int stride, int width, const ChromaRows& rows,
                 const PlaneRefs& planes, int begin, int end) {
    auto luma = [&](int y) {
        pack_luma_row<Wide>(src + static_cast<std::ptrdiff_t>(y) * stride, width, layout.bit_depth,
                            planes.data[0] + y * planes.linesize[0]);
    };
    if (layout.mono) {
        for (int y = begin; y < end; ++y) luma(y);
        return;
    }
    for (int cy = begin; cy < end; ++cy) {
        for (int i = rows.first[cy]; i < rows.first[cy + 1]; ++i) luma(rows.rows[i]);
        pack_chroma_row<Wide>(layout, src, stride, width, rows.rows.data() + rows.first[cy],
                              rows.first[cy + 1] - rows.first[cy], planes.data[1] + cy * planes.linesize[1],
                              planes.data[2] + cy * planes.linesize[2], 0);
    }
}

void pack_scalar_parts(const PlaneLayout& layout, const PIXEL_YC* src, int stride, int width, const ChromaRows& rows,
                       const PlaneRefs& planes, int begin, int end) {
    if (layout.bit_depth > 8)
        pack_scalar<true>(layout, src, stride, width, rows, planes, begin, end);
    else
        pack_scalar<false>(layout, src, stride, width, rows, planes, begin, end);
}

ChromaRows rows_of(const PlaneLayout& layout, int height, bool fields) {
    return layout.mono ? ChromaRows{} : chroma_rows(layout, height, fields);
}

}  // namespace

void yc_to_planes_scalar(const PlaneLayout& layout, const PIXEL_YC* src, int stride, int width, int height, bool fields,
                         const PlaneRefs& planes) {
    pack_scalar_parts(layout, src, stride, width, rows_of(layout, height, fields), planes, 0, pack_parts(layout, height));
}

#if defined(__SSE2__)

namespace {

// Rows deinterleaved into int16 lanes, with room for whole vectors past the picture's width.
struct PlanarRow {
    std::vector<std::int16_t> y, cb, cr;
    explicit PlanarRow(int width) : y(padded(width)), cb(padded(width)), cr(padded(width)) {}
    static std::size_t padded(int width) { return static_cast<std::size_t>(width + 16); }
    // Eight pixels at a time, each read as eight bytes (its own six and two of the next, so the
    // vectors stop one pixel short of the row's end), transposed into the three rows.
    void load(const PIXEL_YC* in, int width) {
        static_assert(sizeof(PIXEL_YC) == 6);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(in);
        auto two = [&](int x) {  // pixels x, x + 1 as y b r - y b r -
            return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 6 * x)),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 6 * x + 6)));
        };
        int x = 0;
        for (; x + 9 <= width; x += 8) {
            const __m128i v0 = two(x), v1 = two(x + 2), v2 = two(x + 4), v3 = two(x + 6);
            const __m128i t0 = _mm_unpacklo_epi16(v0, v1), t1 = _mm_unpackhi_epi16(v0, v1);
            const __m128i t2 = _mm_unpacklo_epi16(v2, v3), t3 = _mm_unpackhi_epi16(v2, v3);
            const __m128i lo_yb = _mm_unpacklo_epi16(t0, t1), lo_r = _mm_unpackhi_epi16(t0, t1);  // pixels 0..3
            const __m128i hi_yb = _mm_unpacklo_epi16(t2, t3), hi_r = _mm_unpackhi_epi16(t2, t3);  // pixels 4..7
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y.data() + x), _mm_unpacklo_epi64(lo_yb, hi_yb));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cb.data() + x), _mm_unpackhi_epi64(lo_yb, hi_yb));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cr.data() + x), _mm_unpacklo_epi64(lo_r, hi_r));
        }
        for (; x < width; ++x) y[x] = in[x].y, cb[x] = in[x].cb, cr[x] = in[x].cr;
    }
};

// -v where sign is all ones, v where it is zero.
inline __m128i apply_sign(__m128i v, __m128i sign) { return _mm_sub_epi32(_mm_xor_si128(v, sign), sign); }

// x / 2^k rounded half away from zero, four int32 lanes.
inline __m128i rounded_shift(__m128i x, int k) {
    const __m128i sign = _mm_srai_epi32(x, 31);
    const __m128i half = _mm_set1_epi32((1 << k) >> 1);
    return apply_sign(_mm_srli_epi32(_mm_add_epi32(apply_sign(x, sign), half), k), sign);
}

// code_of for eight int16 values; span << (depth - 8) must fit in int16 (depth <= 15).
inline __m128i codes_of(__m128i v, __m128i span, __m128i zero) {
    const __m128i lo = _mm_mullo_epi16(v, span), hi = _mm_mulhi_epi16(v, span);
    const __m128i a0 = _mm_add_epi32(rounded_shift(_mm_unpacklo_epi16(lo, hi), 12), zero);
    const __m128i a1 = _mm_add_epi32(rounded_shift(_mm_unpackhi_epi16(lo, hi), 12), zero);
    return _mm_packs_epi32(a0, a1);  // the codes of 16-bit values stay within int16
}

// Stores eight codes, clamped to 0 .. max (8 bits: one byte each; more: two).
template <bool Wide>
inline void store_codes(std::uint8_t* out, __m128i codes, __m128i max) {
    if constexpr (!Wide) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(codes, codes));
    } else {
        codes = _mm_min_epi16(_mm_max_epi16(codes, _mm_setzero_si128()), max);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), codes);
    }
}

struct CodeConstants {
    __m128i luma_span, luma_zero, chroma_span, chroma_zero, max;
    explicit CodeConstants(int depth)
        : luma_span(_mm_set1_epi16(static_cast<std::int16_t>(kLumaSpan << (depth - 8)))),
          luma_zero(_mm_set1_epi32(kLumaZero << (depth - 8))),
          chroma_span(_mm_set1_epi16(static_cast<std::int16_t>(kChromaSpan << (depth - 8)))),
          chroma_zero(_mm_set1_epi32(kChromaZero << (depth - 8))),
          max(_mm_set1_epi16(static_cast<std::int16_t>((1 << depth) - 1))) {}
};

// Luma codes of the whole vectors of a row; returns how many pixels were written.
template <bool Wide>
int pack_luma_simd(const PlanarRow& row, int width, const CodeConstants& k, std::uint8_t* out) {
    const int bytes = Wide ? 2 : 1;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.y.data() + x));
        store_codes<Wide>(out + x * bytes, codes_of(v, k.luma_span, k.luma_zero), k.max);
    }
    return x;
}

// Chroma samples of two horizontally adjacent pixels over one or two lines (4:2:2, 4:2:0),
// eight samples at a time; returns how many samples were written.
template <bool Wide>
int pack_chroma_pairs_simd(const PlanarRow* lines, int line_count, int width, const CodeConstants& k,
                           std::uint8_t* cb, std::uint8_t* cr) {
    const int bytes = Wide ? 2 : 1;
    const __m128i ones = _mm_set1_epi16(1);
    const int log2_count = line_count == 2 ? 2 : 1;
    auto means = [&](const std::vector<std::int16_t> PlanarRow::*channel, int x) {
        // Pair sums of 16 pixels as int32 lanes, lines added.
        __m128i s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128();
        for (int i = 0; i < line_count; ++i) {
            const std::int16_t* p = (lines[i].*channel).data() + x;
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), ones));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), ones));
        }
        return _mm_packs_epi32(rounded_shift(s0, log2_count), rounded_shift(s1, log2_count));
    };
    int c = 0;
    for (; 2 * c + 16 <= width; c += 8) {
        store_codes<Wide>(cb + c * bytes, codes_of(means(&PlanarRow::cb, 2 * c), k.chroma_span, k.chroma_zero), k.max);
        store_codes<Wide>(cr + c * bytes, codes_of(means(&PlanarRow::cr, 2 * c), k.chroma_span, k.chroma_zero), k.max);
    }
    return c;
}

// Parts [begin, end) of the picture, as pack_scalar cuts it.
template <bool Wide>
void pack_simd(const PlaneLayout& layout, const PIXEL_YC* src, int stride, int width, const ChromaRows& rows,
               const PlaneRefs& planes, int begin, int end) {
    const CodeConstants k(layout.bit_depth);
    const int depth = layout.bit_depth, bytes = Wide ? 2 : 1;
    auto row_of = [&](int y) { return src + static_cast<std::ptrdiff_t>(y) * stride; };
    PlanarRow line[2] = {PlanarRow(width), PlanarRow(width)};
    auto luma = [&](const PlanarRow& r, int y) {
        std::uint8_t* out = planes.data[0] + y * planes.linesize[0];
        const int done = pack_luma_simd<Wide>(r, width, k, out);
        pack_luma_row<Wide>(row_of(y) + done, width - done, depth, out + done * bytes);
    };
    const bool pairs = layout.shift_x == 1 && !layout.mono;
    if (layout.mono) {
        for (int y = begin; y < end; ++y) {
            line[0].load(row_of(y), width);
            luma(line[0], y);
        }
        return;
    }
    if (!pairs) {
        for (int cy = begin; cy < end; ++cy) {
            for (int i = rows.first[cy]; i < rows.first[cy + 1]; ++i) {
                line[0].load(row_of(rows.rows[i]), width);
                luma(line[0], rows.rows[i]);
            }
            pack_chroma_row<Wide>(layout, src, stride, width, rows.rows.data() + rows.first[cy],
                                  rows.first[cy + 1] - rows.first[cy], planes.data[1] + cy * planes.linesize[1],
                                  planes.data[2] + cy * planes.linesize[2], 0);
        }
        return;
    }
    // 4:2:2 and 4:2:0: each chroma row's lines are loaded once for their luma and chroma.
    for (int cy = begin; cy < end; ++cy) {
        const int* lines = rows.rows.data() + rows.first[cy];
        const int count = rows.first[cy + 1] - rows.first[cy];
        for (int i = 0; i < count && i < 2; ++i) {
            line[i].load(row_of(lines[i]), width);
            luma(line[i], lines[i]);
        }
        for (int i = 2; i < count; ++i) pack_luma_row<Wide>(row_of(lines[i]), width, depth,
                                                            planes.data[0] + lines[i] * planes.linesize[0]);
        std::uint8_t* cb = planes.data[1] + cy * planes.linesize[1];
        std::uint8_t* cr = planes.data[2] + cy * planes.linesize[2];
        const int done = count == 1 || count == 2 ? pack_chroma_pairs_simd<Wide>(line, count, width, k, cb, cr) : 0;
        pack_chroma_row<Wide>(layout, src, stride, width, lines, count, cb, cr, done);
    }
}

}  // namespace

#endif

namespace {

void pack_parts_of(const PlaneLayout& layout, const PIXEL_YC* src, int stride, int width, const ChromaRows& rows,
                   const PlaneRefs& planes, int begin, int end) {
#if defined(__SSE2__)
    if (layout.bit_depth > 15)
        pack_scalar_parts(layout, src, stride, width, rows, planes, begin, end);
    else if (layout.bit_depth > 8)
        pack_simd<true>(layout, src, stride, width, rows, planes, begin, end);
    else
        pack_simd<false>(layout, src, stride, width, rows, planes, begin, end);
#else
    pack_scalar_parts(layout, src, stride, width, rows, planes, begin, end);
#endif
}

}  // namespace

void yc_to_planes(const PlaneLayout& layout, const PIXEL_YC* src, int stride, int width, int height, bool fields,
                  const PlaneRefs& planes, ThreadPool* pool) {
    count_conversion(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const ChromaRows rows = rows_of(layout, height, fields);
    const int parts = pack_parts(layout, height);
    // About 16 luma rows a slice.
    const int per_slice = layout.mono ? kSliceRows : std::max(kSliceRows >> layout.shift_y, 1);
    const int slices = (parts + per_slice - 1) / per_slice;
    if (pool == nullptr || slices < 2) {
        pack_parts_of(layout, src, stride, width, rows, planes, 0, parts);
        return;
    }
    pool->for_each(slices, [&](int s) {
        pack_parts_of(layout, src, stride, width, rows, planes, s * per_slice, std::min(parts, (s + 1) * per_slice));
    });
}

}  // namespace quenlor::app
