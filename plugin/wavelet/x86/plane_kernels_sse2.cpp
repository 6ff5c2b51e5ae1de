// SSE2 forms of the plane kernels: the field gather four lines at a time and 4 x 4 transposes.
#include <emmintrin.h>
#include <xmmintrin.h>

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

void load_columns_sse2(const float* src, int stride, int rows, int count, float* const* columns) {
    const std::ptrdiff_t s = stride;
    for (int r = 0; r < rows; r += 4, src += 4 * s) {
        for (int q = 0; q < count; q += 4) {
            __m128 r0 = _mm_load_ps(src + q), r1 = _mm_load_ps(src + s + q);
            __m128 r2 = _mm_load_ps(src + 2 * s + q), r3 = _mm_load_ps(src + 3 * s + q);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_ps(columns[q] + r, r0);
            _mm_store_ps(columns[q + 1] + r, r1);
            _mm_store_ps(columns[q + 2] + r, r2);
            _mm_store_ps(columns[q + 3] + r, r3);
        }
    }
}

void store_columns_sse2(const float* const* columns, int rows, int count, float* dst, int stride) {
    const std::ptrdiff_t s = stride;
    for (int r = 0; r < rows; r += 4, dst += 4 * s) {
        for (int q = 0; q < count; q += 4) {
            __m128 c0 = _mm_load_ps(columns[q] + r), c1 = _mm_load_ps(columns[q + 1] + r);
            __m128 c2 = _mm_load_ps(columns[q + 2] + r), c3 = _mm_load_ps(columns[q + 3] + r);
            _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
            _mm_store_ps(dst + q, c0);
            _mm_store_ps(dst + s + q, c1);
            _mm_store_ps(dst + 2 * s + q, c2);
            _mm_store_ps(dst + 3 * s + q, c3);
        }
    }
}

}  // namespace

void init_plane_kernels_sse2(PlaneKernels& k) { k = {gather_field_columns_sse2, load_columns_sse2, store_columns_sse2}; }

}  // namespace quenlor
