// AVX2 forms of convert_column: eight values per conversion, the same multiply, add and
// packed conversion per lane as the SSE2 forms (no fused multiply-add). (The chroma lookups
// keep their SSE2 form: gathers are slower than its loads here.)
#include <immintrin.h>

#include <cstdint>

#include "wavelet/convert.h"

namespace quenlor {
namespace {

// Cvt: the packed float-to-int32 conversion of the kernel set.
template <__m256i (*Cvt)(__m256)>
void convert_column_avx2(int n, std::int16_t* out, const float* src, float gain, float offset) {
    const __m256 g = _mm256_set1_ps(gain);
    const __m256 o = _mm256_set1_ps(offset);
    auto convert8 = [&](const float* s) { return Cvt(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(s), g), o)); };
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        // The column is read once; fetch a few steps ahead without polluting the caches.
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(src + i) + 256), _MM_HINT_NTA);
        // The pack works within each 128-bit half; the permute puts the quarters back in order.
        const __m256i packed = _mm256_packs_epi32(convert8(src + i), convert8(src + i + 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    if (i < n) {
        const __m256i v = convert8(src + i);
        const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
}

__m256i round_to_int(__m256 v) { return _mm256_cvtps_epi32(v); }
__m256i truncate_to_int(__m256 v) { return _mm256_cvttps_epi32(v); }

}  // namespace

void init_convert_kernels_avx2(ConvertKernels& k, KernelSet set) {
    k.convert_column =
        set == KernelSet::kInOrderRounding ? convert_column_avx2<round_to_int> : convert_column_avx2<truncate_to_int>;
}

}  // namespace quenlor
