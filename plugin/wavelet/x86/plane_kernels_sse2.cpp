// SSE2 form of the field gather: four lines at a time.
#include <emmintrin.h>

#include <cstddef>

#include "wavelet/plane_kernels.h"
#include "wavelet/x86/plane_gather_simd.h"

namespace quenlor {
namespace {

void gather_field_columns_sse2(const PIXEL_YC* first, int count, int n, int e, int line_distance, float* out,
                               int out_stride) {
    gather_columns<4>(first, count, n, e, line_distance, out, out_stride,
                      [](const PIXEL_YC* c, std::ptrdiff_t d, float* o) {
                          // Four lumas into the high halves of the 32-bit lanes; the arithmetic
                          // shift sign-extends.
                          __m128i v = _mm_setzero_si128();
                          v = _mm_insert_epi16(v, c[0].y, 1);
                          v = _mm_insert_epi16(v, c[d].y, 3);
                          v = _mm_insert_epi16(v, c[2 * d].y, 5);
                          v = _mm_insert_epi16(v, c[3 * d].y, 7);
                          __m128 f = _mm_cvtepi32_ps(_mm_srai_epi32(v, 16));
                          f = _mm_add_ps(f, f);  // x 4, exact
                          f = _mm_add_ps(f, f);
                          _mm_store_ps(o, f);
                      });
}

}  // namespace

void init_plane_kernels_sse2(PlaneKernels& k) { k = {gather_field_columns_sse2}; }

}  // namespace quenlor
