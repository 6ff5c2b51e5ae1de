// planes_to_yc: the readers' conversion of code planes into PIXEL_YC pictures. The SIMD form
// computes each code's value exactly, as the tables of the portable form hold it.
#include "video/yc_pack.h"

#include "core/copy_count.h"

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenlor::app {

#if defined(__SSE2__)

namespace {

constexpr int kLumaZero = 16, kLumaSpan = 219, kChromaZero = 128, kChromaSpan = 224;
constexpr int kPad = 16;  // room for whole vectors past a row's end

// The values of codes for one code range (luma or chroma) at one bit depth.
//
// (code - zero) * 4096 / (span << s), s = depth - 8, rounded half away from zero, is
// sign * floor((2 |code - zero| << (12 - s) + span) / (2 span)). The numerator stays below 2^22
// for every 16-bit code at every depth, so it and the quotient are exact in single precision
// and the rounded float quotient never reaches the next whole number from below.
struct ValueConstants {
    __m128i zero, top;
    __m128 divisor;
    __m128i span;
    int shift;
    ValueConstants(int depth, int zero_code, int span_codes)
        : zero(_mm_set1_epi32(zero_code << (depth - 8))),
          top(_mm_set1_epi16(static_cast<std::int16_t>((1 << depth) - 1))),
          divisor(_mm_set1_ps(static_cast<float>(2 * span_codes))),
          span(_mm_set1_epi32(span_codes)),
          shift(13 - (depth - 8)) {}
};

inline __m128i values_of4(__m128i codes, const ValueConstants& k) {
    const __m128i a = _mm_sub_epi32(codes, k.zero);
    const __m128i sign = _mm_srai_epi32(a, 31);
    const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(a, sign), sign);
    const __m128i numerator = _mm_add_epi32(_mm_sll_epi32(magnitude, _mm_cvtsi32_si128(k.shift)), k.span);
    const __m128i q = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(numerator), k.divisor));
    return _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
}

// Eight codes (uint16 lanes, at most the top code) -> eight values.
inline __m128i values_of8(__m128i codes, const ValueConstants& k) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_packs_epi32(values_of4(_mm_unpacklo_epi16(codes, zero), k), values_of4(_mm_unpackhi_epi16(codes, zero), k));
}

// Eight samples from `in`: bytes, or little-endian pairs clamped to the top code.
template <bool Wide>
inline __m128i load_codes(const std::uint8_t* in, const ValueConstants& k) {
    if constexpr (!Wide) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)), _mm_setzero_si128());
    } else {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        return _mm_sub_epi16(v, _mm_subs_epu16(v, k.top));  // unsigned min(v, top)
    }
}

// The values of a row of n samples into out[0 .. n), whole vectors written (out has kPad spare).
template <bool Wide>
void convert_row(const std::uint8_t* in, int n, const ValueConstants& k, std::int16_t* out) {
    const int bytes = Wide ? 2 : 1;
    int x = 0;
    for (; x + 8 <= n; x += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), values_of8(load_codes<Wide>(in + x * bytes, k), k));
    if (x < n) {
        // The last samples through a buffer, so that nothing past the row is read.
        alignas(16) std::uint8_t tail[16] = {};
        std::memcpy(tail, in + x * bytes, static_cast<std::size_t>(n - x) * bytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), values_of8(load_codes<Wide>(tail, k), k));
    }
}

// Chroma values of the eight pixels from x on, each sample repeated over the pixels it covers.
inline __m128i spread(const std::int16_t* row, int x, int shift_x) {
    switch (shift_x) {
        case 0: return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        case 1: {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + (x >> 1)));
            return _mm_unpacklo_epi16(v, v);
        }
        default: {
            std::int32_t two;
            std::memcpy(&two, row + (x >> 2), sizeof two);
            const __m128i v = _mm_cvtsi32_si128(two);
            const __m128i pairs = _mm_unpacklo_epi16(v, v);
            return _mm_unpacklo_epi32(pairs, pairs);
        }
    }
}

// Pixel x of y, cb, cr rows (chroma still at its own resolution).
inline void put_pixel(PIXEL_YC* out, int x, const std::int16_t* y, const std::int16_t* cb, const std::int16_t* cr,
                      int shift_x) {
    out[x] = PIXEL_YC{y[x], cb[x >> shift_x], cr[x >> shift_x]};
}

// Interleaves rows of values into pixels. Each pixel is written as eight bytes, the last two of
// which the next pixel overwrites, so the vectors stop one pixel short of the row's end.
void interleave(const std::int16_t* y, const std::int16_t* cb, const std::int16_t* cr, int shift_x, int width,
                PIXEL_YC* out) {
    static_assert(sizeof(PIXEL_YC) == 6);
    auto* bytes = reinterpret_cast<std::uint8_t*>(out);
    auto store_pair = [](std::uint8_t* at, __m128i two) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), two);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 6), _mm_srli_si128(two, 8));
    };
    int x = 0;
    for (; x + 9 <= width; x += 8) {
        const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m128i vb = spread(cb, x, shift_x), vr = spread(cr, x, shift_x);
        const __m128i yb_lo = _mm_unpacklo_epi16(vy, vb), yb_hi = _mm_unpackhi_epi16(vy, vb);
        const __m128i rr_lo = _mm_unpacklo_epi16(vr, vr), rr_hi = _mm_unpackhi_epi16(vr, vr);
        std::uint8_t* at = bytes + static_cast<std::size_t>(x) * 6;
        store_pair(at, _mm_unpacklo_epi32(yb_lo, rr_lo));
        store_pair(at + 12, _mm_unpackhi_epi32(yb_lo, rr_lo));
        store_pair(at + 24, _mm_unpacklo_epi32(yb_hi, rr_hi));
        store_pair(at + 36, _mm_unpackhi_epi32(yb_hi, rr_hi));
    }
    for (; x < width; ++x) put_pixel(out, x, y, cb, cr, shift_x);
}

// Rows [begin, end) of the picture.
template <bool Wide>
void unpack_simd(const PlaneLayout& layout, const PlaneRefs& planes, int width, int height, bool fields, PIXEL_YC* dst,
                 int stride, int begin, int end) {
    const ValueConstants luma(layout.bit_depth, kLumaZero, kLumaSpan), chroma(layout.bit_depth, kChromaZero, kChromaSpan);
    const int cw = layout.mono ? 0 : chroma_width(layout, width);
    std::vector<std::int16_t> y(static_cast<std::size_t>(width) + kPad);
    // Two chroma rows kept: successive luma rows take turns between two of them, with fields too.
    std::vector<std::int16_t> cb[2], cr[2];
    int held[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        cb[i].assign(static_cast<std::size_t>(layout.mono ? width : cw) + kPad, 0);
        cr[i].assign(cb[i].size(), 0);
    }
    for (int row = begin; row < end; ++row) {
        convert_row<Wide>(planes.data[0] + row * planes.linesize[0], width, luma, y.data());
        int e = 0;
        if (!layout.mono) {
            const int cy = chroma_row_of(layout, row, height, fields);
            e = cy & 1;
            if (held[e] != cy) {
                convert_row<Wide>(planes.data[1] + cy * planes.linesize[1], cw, chroma, cb[e].data());
                convert_row<Wide>(planes.data[2] + cy * planes.linesize[2], cw, chroma, cr[e].data());
                held[e] = cy;
            }
        }
        interleave(y.data(), cb[e].data(), cr[e].data(), layout.mono ? 0 : layout.shift_x, width,
                   dst + static_cast<std::ptrdiff_t>(row) * stride);
    }
}

}  // namespace

#endif

namespace {

void unpack_rows(const PlaneLayout& layout, const PlaneRefs& planes, int width, int height, bool fields, PIXEL_YC* dst,
                 int stride, int begin, int end) {
#if defined(__SSE2__)
    if (layout.bit_depth > 8)
        unpack_simd<true>(layout, planes, width, height, fields, dst, stride, begin, end);
    else
        unpack_simd<false>(layout, planes, width, height, fields, dst, stride, begin, end);
#else
    planes_to_yc_rows_scalar(layout, planes, width, height, fields, dst, stride, begin, end);
#endif
}

}  // namespace

void planes_to_yc(const PlaneLayout& layout, const PlaneRefs& planes, int width, int height, bool fields, PIXEL_YC* dst,
                  int stride, ThreadPool* pool) {
    count_conversion(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const int slices = (height + kSliceRows - 1) / kSliceRows;
    if (pool == nullptr || slices < 2) {
        unpack_rows(layout, planes, width, height, fields, dst, stride, 0, height);
        return;
    }
    pool->for_each(slices, [&](int s) {
        unpack_rows(layout, planes, width, height, fields, dst, stride, s * kSliceRows,
                    std::min(height, (s + 1) * kSliceRows));
    });
}

}  // namespace quenlor::app
