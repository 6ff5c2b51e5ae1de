// SSE2 forms of convert_column: the rounding conversion of set 0, the truncating one of set 1.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>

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

__m128i round_to_int(__m128 v) { return _mm_cvtps_epi32(v); }
__m128i truncate_to_int(__m128 v) { return _mm_cvttps_epi32(v); }

}  // namespace

void init_convert_kernels_sse2(ConvertKernels& k, KernelSet set) {
    k.convert_column =
        set == KernelSet::kInOrderRounding ? convert_column_sse2<round_to_int> : convert_column_sse2<truncate_to_int>;
}

}  // namespace quenlor
