// AVX2 forms of the temporal means: eight positions per vector, with the SSE2 forms' lane
// arithmetic (no fused multiply-adds: each product and sum rounds as in the portable form).
// Results are streamed where the result plane is 32-byte aligned, else stored.
#include <immintrin.h>

#include <cstdint>

#include "common/reciprocal.h"
#include "temporal/temporal_kernels.h"
#include "temporal/x86/temporal_means_simd.h"

namespace quenlor {
namespace {

struct Avx2 {
    using Mask = __m256;
    using Vec = __m256;
    static constexpr int kLanes = 8;
    static Vec load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, Vec v) { _mm256_storeu_ps(p, v); }
    static bool aligned(const float* p) { return reinterpret_cast<std::uintptr_t>(p) % 32 == 0; }
    static void put(float* p, Vec v, bool aligned) {
        if (aligned)
            _mm256_stream_ps(p, v);
        else
            _mm256_storeu_ps(p, v);
    }
    static Vec add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm256_sub_ps(a, b); }
    static Vec mul(Vec a, Vec b) { return _mm256_mul_ps(a, b); }
    static Vec and_(Vec a, Vec b) { return _mm256_and_ps(a, b); }
    static Mask less(Vec a, Vec b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
    static Vec keep(Mask m, Vec v) { return _mm256_and_ps(m, v); }
    static Vec drop(Mask m, Vec v) { return _mm256_andnot_ps(m, v); }
    static Vec set1(float v) { return _mm256_set1_ps(v); }
    static Vec abs_mask() { return _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)); }
    // The quotient with its low bits cleared, as in the other forms.
    static Vec reciprocal(Vec x) {
        const Vec mask = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(kReciprocalMask)));
        return _mm256_and_ps(_mm256_div_ps(_mm256_set1_ps(1.0f), x), mask);
    }
    static void prefetch(const float* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }
    static void fence() { _mm_sfence(); }
};

}  // namespace

void init_temporal_kernels_avx2(TemporalKernels& k) { k = TemporalFormsOf<Means<Avx2>>::kernels(); }

}  // namespace quenlor
