// SSE2 forms of the temporal means: four positions per vector.
#include <xmmintrin.h>

#include "common/x86/reciprocal_sse2.h"
#include "temporal/temporal_kernels.h"
#include "temporal/x86/temporal_means_simd.h"

namespace quenlor {
namespace {

// Supplies the vector operations that the shared means are instantiated with; it holds no state.
struct Sse2 {
    using Mask = __m128;
    using Vec = __m128;
    static constexpr int kLanes = 4;
    // An aligned load faults off a 16-byte boundary. Offsets advance by four floats, so aligned
    // planes stay aligned throughout.
    static Vec load(const float* p) { return _mm_load_ps(p); }
    static void store(float* p, Vec v) { _mm_store_ps(p, v); }
    static bool aligned(const float*) { return true; }  // planes are 16-byte aligned
    // Streaming stores are weakly ordered, which is why each run over the rows ends with fence().
    static void put(float* p, Vec v, bool) { _mm_stream_ps(p, v); }
    static Vec add(Vec a, Vec b) { return _mm_add_ps(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm_sub_ps(a, b); }
    static Vec mul(Vec a, Vec b) { return _mm_mul_ps(a, b); }
    static Vec and_(Vec a, Vec b) { return _mm_and_ps(a, b); }
    // An ordered comparison: a NaN difference gives a clear mask and hence weight 0, as in the
    // portable form.
    static Mask less(Vec a, Vec b) { return _mm_cmplt_ps(a, b); }
    static Vec keep(Mask m, Vec v) { return _mm_and_ps(m, v); }
    // The intrinsic inverts its first operand, so the mask must come first.
    static Vec drop(Mask m, Vec v) { return _mm_andnot_ps(m, v); }
    static Vec set1(float v) { return _mm_set1_ps(v); }
    static Vec abs_mask() { return _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)); }
    static Vec reciprocal(Vec x) { return reciprocal_estimate_ps(x); }
    static void prefetch(const float* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }
    static void fence() { _mm_sfence(); }
};

}  // namespace

void init_temporal_kernels_sse2(TemporalKernels& k) { k = TemporalFormsOf<Means<Sse2>>::kernels(); }

}  // namespace quenlor
