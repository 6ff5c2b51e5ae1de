// AVX2 forms of the plane kernels: the field gather eight lines at a time and 8 x 8
// transposes (4 x 4 ones for a remaining strip). Every value is moved or converted exactly,
// as in the other forms.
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

inline void transpose8(__m256 (&r)[8]) {
    __m256 t[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_ps(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_ps(r[2 * i], r[2 * i + 1]);
    }
    __m256 u[8];
    for (int i = 0; i < 2; ++i) {
        u[4 * i] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[4 * i + 1] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[4 * i + 2] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[4 * i + 3] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
    }
}

// The 4 x 4 block at rows r.., columns q.. of src into the columns; and back.
inline void load_block4(const float* src, std::ptrdiff_t s, int r, int q, float* const* columns) {
    const float* p = src + r * s + q;
    __m128 r0 = _mm_load_ps(p), r1 = _mm_load_ps(p + s), r2 = _mm_load_ps(p + 2 * s), r3 = _mm_load_ps(p + 3 * s);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_store_ps(columns[q] + r, r0);
    _mm_store_ps(columns[q + 1] + r, r1);
    _mm_store_ps(columns[q + 2] + r, r2);
    _mm_store_ps(columns[q + 3] + r, r3);
}
inline void store_block4(const float* const* columns, int r, int q, float* dst, std::ptrdiff_t s) {
    __m128 c0 = _mm_load_ps(columns[q] + r), c1 = _mm_load_ps(columns[q + 1] + r);
    __m128 c2 = _mm_load_ps(columns[q + 2] + r), c3 = _mm_load_ps(columns[q + 3] + r);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    float* p = dst + r * s + q;
    _mm_store_ps(p, c0);
    _mm_store_ps(p + s, c1);
    _mm_store_ps(p + 2 * s, c2);
    _mm_store_ps(p + 3 * s, c3);
}

// Runs block8(r, q) over the 8 x 8 blocks and block4(r, q) over the 4 x 4 blocks of the strips
// that remain when rows or count is not a multiple of 8.
template <class Block8, class Block4>
inline void for_blocks(int rows, int count, Block8&& block8, Block4&& block4) {
    const int rows8 = rows & ~7, count8 = count & ~7;
    for (int r = 0; r < rows8; r += 8)
        for (int q = 0; q < count8; q += 8) block8(r, q);
    for (int r = 0; r < rows; r += 4)
        for (int q = r < rows8 ? count8 : 0; q < count; q += 4) block4(r, q);
}

void load_columns_avx2(const float* src, int stride, int rows, int count, float* const* columns) {
    const std::ptrdiff_t s = stride;
    for_blocks(
        rows, count,
        [&](int r, int q) {
            __m256 v[8];
            for (int j = 0; j < 8; ++j) v[j] = _mm256_loadu_ps(src + (r + j) * s + q);
            transpose8(v);
            for (int j = 0; j < 8; ++j) _mm256_storeu_ps(columns[q + j] + r, v[j]);
        },
        [&](int r, int q) { load_block4(src, s, r, q, columns); });
}

void store_columns_avx2(const float* const* columns, int rows, int count, float* dst, int stride) {
    const std::ptrdiff_t s = stride;
    for_blocks(
        rows, count,
        [&](int r, int q) {
            __m256 v[8];
            for (int j = 0; j < 8; ++j) v[j] = _mm256_loadu_ps(columns[q + j] + r);
            transpose8(v);
            for (int j = 0; j < 8; ++j) _mm256_storeu_ps(dst + (r + j) * s + q, v[j]);
        },
        [&](int r, int q) { store_block4(columns, r, q, dst, s); });
}

}  // namespace

void init_plane_kernels_avx2(PlaneKernels& k) { k = {gather_field_columns_avx2, load_columns_avx2, store_columns_avx2}; }

}  // namespace quenlor
