// AVX2 form of the field gather: eight lines at a time, every value converted exactly as in
// the other forms.
#include <immintrin.h>

#include <cstddef>

#include "wavelet/plane_kernels.h"
#include "wavelet/x86/plane_gather_simd.h"

namespace quenlor {
namespace {

void gather_field_columns_avx2(const PIXEL_YC* first, int count, int n, int e, int line_distance, float* out,
                               int out_stride) {
    gather_columns<8>(first, count, n, e, line_distance, out, out_stride,
                      [](const PIXEL_YC* c, std::ptrdiff_t d, float* o) {
                          // Eight lumas into the high halves of the 32-bit lanes; the arithmetic
                          // shift sign-extends. (Loads and inserts beat the gather instruction.)
                          __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
                          lo = _mm_insert_epi16(lo, c[0].y, 1);
                          hi = _mm_insert_epi16(hi, c[4 * d].y, 1);
                          lo = _mm_insert_epi16(lo, c[d].y, 3);
                          hi = _mm_insert_epi16(hi, c[5 * d].y, 3);
                          lo = _mm_insert_epi16(lo, c[2 * d].y, 5);
                          hi = _mm_insert_epi16(hi, c[6 * d].y, 5);
                          lo = _mm_insert_epi16(lo, c[3 * d].y, 7);
                          hi = _mm_insert_epi16(hi, c[7 * d].y, 7);
                          const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
                          __m256 f = _mm256_cvtepi32_ps(_mm256_srai_epi32(v, 16));
                          f = _mm256_add_ps(f, f);  // x 4, exact
                          f = _mm256_add_ps(f, f);
                          _mm256_storeu_ps(o, f);
                      });
}

}  // namespace

void init_plane_kernels_avx2(PlaneKernels& k) { k = {gather_field_columns_avx2}; }

}  // namespace quenlor
