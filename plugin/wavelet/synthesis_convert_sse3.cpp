// convert_column of kernel set 1: truncating conversion.
#include <emmintrin.h>

#include <cstdint>

#include "wavelet/synthesis.h"

namespace quenlor {

void convert_column_sse3(int n, std::int16_t* out, const float* src, float gain, float offset) {
    const __m128 g = _mm_set1_ps(gain);
    const __m128 o = _mm_set1_ps(offset);
    for (int i = 0; i < n; i += 8) {
        const __m128 a = _mm_add_ps(_mm_mul_ps(_mm_load_ps(src + i), g), o);
        const __m128 b = _mm_add_ps(_mm_mul_ps(_mm_load_ps(src + i + 4), g), o);
        // The pack saturates: 40000 becomes 32767, and INT32_MIN from NaN becomes -32768.
        const __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
}

}  // namespace quenlor
