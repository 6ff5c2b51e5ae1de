// AVX2 form of the band split, with the same saturating arithmetic as the portable form: four
// columns per vector, as two pairs side by side in the 128-bit halves.
#include <immintrin.h>

#include "wavelet/band_split.h"
#include "wavelet/x86/band_split_simd.h"

namespace quenlor {
namespace {

struct Quad {
    using Vec = __m256i;
    static constexpr int kPixels = 4;
    static Vec adds(Vec a, Vec b) { return _mm256_adds_epi16(a, b); }
    static Vec subs(Vec a, Vec b) { return _mm256_subs_epi16(a, b); }
    template <int n>
    static Vec shr(Vec a) {
        return _mm256_srai_epi16(a, n);
    }
    // Two 16-byte halves at a and b in one vector.
    static Vec load2(const void* a, const void* b) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(a))),
                                       _mm_loadu_si128(static_cast<const __m128i*>(b)), 1);
    }
    // Pixels p, p + 1 | p + 2, p + 3 as the pair form has them; reads 16 bytes from p + 2.
    static Vec load(const PIXEL_YC* p) {
        const Vec v = load2(p, p + 2);
        return _mm256_unpacklo_epi64(v, _mm256_srli_si256(v, 6));
    }
    static Vec middle(Vec l, Vec r) {
        return _mm256_castpd_si256(_mm256_shuffle_pd(_mm256_castsi256_pd(l), _mm256_castsi256_pd(r), 0b0101));
    }
    static void load_entries(const LineEntry* lb, Vec& upper, Vec& lower) {
        const Vec a = load2(lb, lb + 2), b = load2(lb + 1, lb + 3);
        upper = _mm256_unpacklo_epi64(a, b);
        lower = _mm256_unpackhi_epi64(a, b);
    }
    static void store2(void* a, void* b, Vec v) {
        _mm_storeu_si128(static_cast<__m128i*>(a), _mm256_castsi256_si128(v));
        _mm_storeu_si128(static_cast<__m128i*>(b), _mm256_extracti128_si256(v, 1));
    }
    static void store_entries(LineEntry* lb, Vec upper, Vec lower) {
        store2(lb, lb + 2, _mm256_unpacklo_epi64(upper, lower));
        store2(lb + 1, lb + 3, _mm256_unpackhi_epi64(upper, lower));
    }
    static void store(PIXEL_YC* p, Vec v) {
        Pair::store(p, _mm256_castsi256_si128(v));
        Pair::store(p + 2, _mm256_extracti128_si256(v, 1));
    }
};

}  // namespace

void init_band_split_kernels_avx2(BandSplitKernels& k) {
    k.band_split = band_split_simd<Quad>;
    k.band_split_rows = band_split_rows_simd<Quad>;
}

}  // namespace quenlor
