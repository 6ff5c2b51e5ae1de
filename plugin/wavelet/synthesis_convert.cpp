// convert_column: scalar twins of both kernel sets and the SIMD variant of set 0.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "wavelet/synthesis.h"

namespace quenlor {

namespace {

// The packed float-to-int32 conversions answer any value they cannot represent (beyond
// the int32 range, infinities, NaN) with INT32_MIN; the twins do the same.
bool fits_int32(float t) { return t >= -2147483648.0f && t < 2147483648.0f; }

std::int16_t saturate16(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}

}  // namespace

void convert_column_scalar0(int n, std::int16_t* out, const float* src, float gain, float offset) {
    for (int i = 0; i < n; ++i) {
        float t = src[i] * gain;
        t = t + offset;
        // nearbyint follows the default rounding mode: nearest, ties to even.
        const std::int32_t v =
            fits_int32(t) ? static_cast<std::int32_t>(std::nearbyint(t)) : std::numeric_limits<std::int32_t>::min();
        out[i] = saturate16(v);
    }
}

void convert_column_scalar1(int n, std::int16_t* out, const float* src, float gain, float offset) {
    for (int i = 0; i < n; ++i) {
        float t = src[i] * gain;
        t = t + offset;
        const std::int32_t v = fits_int32(t) ? static_cast<std::int32_t>(t) : std::numeric_limits<std::int32_t>::min();
        out[i] = saturate16(v);
    }
}

void convert_column_sse(int n, std::int16_t* out, const float* src, float gain, float offset) {
    const __m128 g = _mm_set1_ps(gain);
    const __m128 o = _mm_set1_ps(offset);
    for (int i = 0; i < n; i += 8) {
        // The column is read once; fetch a few steps ahead without polluting the caches.
        // (A prefetch past the end of the column is harmless.)
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(src + i) + 256), _MM_HINT_NTA);
        const __m128 a = _mm_add_ps(_mm_mul_ps(_mm_load_ps(src + i), g), o);
        const __m128 b = _mm_add_ps(_mm_mul_ps(_mm_load_ps(src + i + 4), g), o);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
}

}  // namespace quenlor
