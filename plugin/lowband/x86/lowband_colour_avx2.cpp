// AVX2 form of the low-band filter: groups of sixteen pixels, each 256-bit register two of the
// SSE2 form's 128-bit registers side by side (no fused multiply-adds: each product and sum
// rounds as in the portable form).
#include <immintrin.h>

#include "lowband/lowband_colour.h"
#include "lowband/x86/lowband_colour_simd.h"

namespace quenlor {
namespace {

struct Lanes256 {
    using Int = __m256i;
    using Float = __m256;
    static constexpr int kLanes = 16;
    static Int load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static void store(void* p, Int v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    static void stream(void* p, Int v) { _mm256_stream_si256(static_cast<__m256i*>(p), v); }
    static Int pattern(const std::int16_t* v) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v)); }
    static Float broadcast(__m128 v) { return _mm256_set_m128(v, v); }
    // Sixteen pixels lie in memory as (A0 A1) (A2 B0) (B1 B2), A0 .. A2 the 128-bit registers
    // of the first eight pixels, B0 .. B2 those of the next eight; halves: (A0 B0) (A1 B1) (A2 B2).
    static void to_halves(Int* r) {
        const Int h0 = _mm256_permute2x128_si256(r[0], r[1], 0x30);
        const Int h1 = _mm256_permute2x128_si256(r[0], r[2], 0x21);
        const Int h2 = _mm256_permute2x128_si256(r[1], r[2], 0x30);
        r[0] = h0, r[1] = h1, r[2] = h2;
    }
    static void from_halves(Int* r) {
        const Int m0 = _mm256_permute2x128_si256(r[0], r[1], 0x20);
        const Int m1 = _mm256_permute2x128_si256(r[2], r[0], 0x30);
        const Int m2 = _mm256_permute2x128_si256(r[1], r[2], 0x31);
        r[0] = m0, r[1] = m1, r[2] = m2;
    }
    static Int set1_16(std::int16_t v) { return _mm256_set1_epi16(v); }
    static Int zero() { return _mm256_setzero_si256(); }
    static Int adds16(Int a, Int b) { return _mm256_adds_epi16(a, b); }
    static Int subs16(Int a, Int b) { return _mm256_subs_epi16(a, b); }
    static Int sub16(Int a, Int b) { return _mm256_sub_epi16(a, b); }
    static Int cmpgt16(Int a, Int b) { return _mm256_cmpgt_epi16(a, b); }
    static Int and_(Int a, Int b) { return _mm256_and_si256(a, b); }
    static Int unpacklo16(Int a, Int b) { return _mm256_unpacklo_epi16(a, b); }
    static Int unpackhi16(Int a, Int b) { return _mm256_unpackhi_epi16(a, b); }
    static Int srai32_16(Int a) { return _mm256_srai_epi32(a, 16); }
    static Int packs32(Int a, Int b) { return _mm256_packs_epi32(a, b); }
    static Float to_float(Int a) { return _mm256_cvtepi32_ps(a); }
    static Int to_int(Float a) { return _mm256_cvtps_epi32(a); }  // nearest, ties to even
    static Float add(Float a, Float b) { return _mm256_add_ps(a, b); }
    static Float mul(Float a, Float b) { return _mm256_mul_ps(a, b); }
    // The quotient with its low bits cleared, as in the other forms.
    static Float reciprocal(Float x) {
        const Float mask = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(kReciprocalMask)));
        return _mm256_and_ps(_mm256_div_ps(_mm256_set1_ps(1.0f), x), mask);
    }
    template <int kImm>
    static Float shuffle(Float a, Float b) {
        return _mm256_shuffle_ps(a, b, kImm);
    }
};

}  // namespace

void init_lowband_kernels_avx2(LowbandKernels& k) { k.filter = lowband_filter_simd<Lanes256>; }

}  // namespace quenlor
