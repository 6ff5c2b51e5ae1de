// SSE2 forms of convert_column: the rounding conversion of set 0, the truncating one of set 1.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wavelet/convert.h"

namespace quenlor {
namespace {

// Cvt: the packed float-to-int32 conversion of the kernel set.
template <__m128i (*Cvt)(__m128)>
void convert_column_sse2(int n, std::int16_t* out, const float* src, float gain, float offset) {
    const __m128 g = _mm_set1_ps(gain);
    const __m128 o = _mm_set1_ps(offset);
    for (int i = 0; i < n; i += 8) {
        // The column is read once; fetch a few steps ahead without polluting the caches.
        // (A prefetch past the end of the column is harmless.)
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(src + i) + 256), _MM_HINT_NTA);
        const __m128 a = _mm_add_ps(_mm_mul_ps(_mm_load_ps(src + i), g), o);
        const __m128 b = _mm_add_ps(_mm_mul_ps(_mm_load_ps(src + i + 4), g), o);
        const __m128i packed = _mm_packs_epi32(Cvt(a), Cvt(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
}

// The cb and cr of pixel p as one 32-bit value.
inline __m128i load_cb_cr(const PIXEL_YC* p) {
    std::int32_t cb_cr;
    std::memcpy(&cb_cr, &p->cb, sizeof cb_cr);
    return _mm_cvtsi32_si128(cb_cr);
}

// The clamp and the entry numbers four pixels at a time in vectors, the lookups one by one.
void curve_chroma_sse2(int count, const PIXEL_YC* base, PIXEL_YC* edit, const std::int16_t* curve) {
    static_assert(offsetof(PIXEL_YC, cr) == offsetof(PIXEL_YC, cb) + 2);
    const __m128i low = _mm_set1_epi16(-4094), high = _mm_set1_epi16(4094);
    const __m128i zero = _mm_set1_epi16(kChromaCurveZero);
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const PIXEL_YC* b = base + x;
        const __m128i v = _mm_unpacklo_epi64(_mm_unpacklo_epi32(load_cb_cr(b), load_cb_cr(b + 1)),
                                             _mm_unpacklo_epi32(load_cb_cr(b + 2), load_cb_cr(b + 3)));
        const __m128i at = _mm_add_epi16(_mm_min_epi16(_mm_max_epi16(v, low), high), zero);
        PIXEL_YC* e = edit + x;
        e[0].cb = curve[_mm_extract_epi16(at, 0)];
        e[0].cr = curve[_mm_extract_epi16(at, 1)];
        e[1].cb = curve[_mm_extract_epi16(at, 2)];
        e[1].cr = curve[_mm_extract_epi16(at, 3)];
        e[2].cb = curve[_mm_extract_epi16(at, 4)];
        e[2].cr = curve[_mm_extract_epi16(at, 5)];
        e[3].cb = curve[_mm_extract_epi16(at, 6)];
        e[3].cr = curve[_mm_extract_epi16(at, 7)];
    }
    if (x < count) curve_chroma_scalar(count - x, base + x, edit + x, curve);
}

__m128i round_to_int(__m128 v) { return _mm_cvtps_epi32(v); }
__m128i truncate_to_int(__m128 v) { return _mm_cvttps_epi32(v); }

}  // namespace

void init_convert_kernels_sse2(ConvertKernels& k, KernelSet set) {
    k.convert_column =
        set == KernelSet::kInOrderRounding ? convert_column_sse2<round_to_int> : convert_column_sse2<truncate_to_int>;
    k.curve_chroma = curve_chroma_sse2;
}

}  // namespace quenlor
