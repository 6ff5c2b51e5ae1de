// AVX-512 forms of the temporal means: sixteen positions per vector, with the SSE2 forms' lane
// arithmetic (no fused multiply-adds: each product and sum rounds as in the portable form).
// Comparisons give mask registers; a weight outside the threshold is a zeroing move, which
// leaves +0 as the AND of the narrower forms does. Results are streamed where the result plane
// is 64-byte aligned, else stored.
#include <immintrin.h>

#include <cstdint>

#include "common/reciprocal.h"
#include "temporal/temporal_kernels.h"
#include "temporal/x86/temporal_means_simd.h"

namespace quenlor {
namespace {

struct Avx512 {
    using Mask = __mmask16;
    using Vec = __m512;
    static constexpr int kLanes = 16;
    static Vec load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, Vec v) { _mm512_storeu_ps(p, v); }
    static bool aligned(const float* p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; }
    static void put(float* p, Vec v, bool aligned) {
        if (aligned)
            _mm512_stream_ps(p, v);
        else
            _mm512_storeu_ps(p, v);
    }
    static Vec add(Vec a, Vec b) { return _mm512_add_ps(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm512_sub_ps(a, b); }
    static Vec mul(Vec a, Vec b) { return _mm512_mul_ps(a, b); }
    static Vec and_(Vec a, Vec b) { return _mm512_and_ps(a, b); }
    static Mask less(Vec a, Vec b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OS); }
    static Vec keep(Mask m, Vec v) { return _mm512_maskz_mov_ps(m, v); }
    static Vec drop(Mask m, Vec v) { return _mm512_maskz_mov_ps(static_cast<Mask>(~m), v); }
    static Vec set1(float v) { return _mm512_set1_ps(v); }
    static Vec abs_mask() { return _mm512_castsi512_ps(_mm512_set1_epi32(0x7fffffff)); }
    // The quotient with its low bits cleared, as in the other forms.
    static Vec reciprocal(Vec x) {
        const Vec mask = _mm512_castsi512_ps(_mm512_set1_epi32(static_cast<int>(kReciprocalMask)));
        return _mm512_and_ps(_mm512_div_ps(_mm512_set1_ps(1.0f), x), mask);
    }
    static void prefetch(const float* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }
    static void fence() { _mm_sfence(); }
};

}  // namespace

void init_temporal_kernels_avx512(TemporalKernels& k) { k = TemporalFormsOf<Means<Avx512>>::kernels(); }

}  // namespace quenlor
