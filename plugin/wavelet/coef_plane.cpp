// The luma residual as a CoefPlane: one picture column per plane row, each field a
// 256-value stretch (margin, lines at picture scale, margin), three vertical levels along the
// row, then one horizontal level down the plane's columns.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstddef>

#include "wavelet/analysis.h"
#include "wavelet/wavelet_kernels.h"

namespace quenlor {
namespace {

// Lines read ahead of the conversion by the non-temporal prefetch.
constexpr int kPrefetchLines = 8;

// Distance between the lines of one field in the ResidualImage: two image rows.
constexpr int kFieldLineDistance = 2 * kImageStride;

inline void fill_margin(float* out, int e, float v) {
    const __m128 f = _mm_set1_ps(v);
    for (int i = 0; i < e; i += 4) _mm_store_ps(out + i, f);
}

}  // namespace

void gather_field_column(const PIXEL_YC* first, int n, int e, int line_distance, float* out) {
    const std::ptrdiff_t d = line_distance;
    if (e > 0) {
        fill_margin(out, e, static_cast<float>(first->y));
        out += e;
    }
    const PIXEL_YC* s = first;
    for (int i = 0; i < n; i += 4, s += 4 * d) {
        if (i + kPrefetchLines + 4 <= n) {
            const PIXEL_YC* ahead = s + kPrefetchLines * d;
            for (int j = 0; j < 4; ++j) _mm_prefetch(reinterpret_cast<const char*>(ahead + j * d), _MM_HINT_NTA);
        }
        // Four lumas into the high halves of the 32-bit lanes; the arithmetic shift sign-extends.
        __m128i v = _mm_setzero_si128();
        v = _mm_insert_epi16(v, s[0].y, 1);
        v = _mm_insert_epi16(v, s[d].y, 3);
        v = _mm_insert_epi16(v, s[2 * d].y, 5);
        v = _mm_insert_epi16(v, s[3 * d].y, 7);
        __m128 f = _mm_cvtepi32_ps(_mm_srai_epi32(v, 16));
        f = _mm_add_ps(f, f);  // x 4, exact
        f = _mm_add_ps(f, f);
        _mm_store_ps(out + i, f);
    }
    if (e > 0) fill_margin(out + n, e, static_cast<float>(first[(n - 1) * d].y));
}

void gather_field_column_scalar(const PIXEL_YC* first, int n, int e, int line_distance, float* out) {
    const std::ptrdiff_t d = line_distance;
    for (int i = 0; i < e; ++i) out[i] = static_cast<float>(first->y);
    for (int i = 0; i < n; ++i) out[e + i] = static_cast<float>(first[i * d].y) * 4.0f;
    const float last = static_cast<float>(first[(n - 1) * d].y);
    for (int i = 0; i < e; ++i) out[e + n + i] = last;
}

void build_coef_plane(int kernel_set, const PIXEL_YC* residual, int w, int h, float* plane, float* column_a) {
    const WaveletForwardFn forward = wavelet_forward_step[kernel_set];
    const CopyFloatsFn copy = copy_floats[kernel_set];
    const int k = column_margin(w);
    const int e = field_margin(h);
    const int n = h / 2;
    auto row = [plane](int i) { return plane + static_cast<std::ptrdiff_t>(i) * kPlaneStride; };

    for (int m = 0; m < w; ++m) {
        // Column 0 is built in row 0 and then copied down to its own row k.
        float* target = row(m == 0 ? 0 : k + m);
        gather_field_column(residual + m, n, e, kFieldLineDistance, target);
        gather_field_column(residual + kImageStride + m, n, e, kFieldLineDistance, target + kPlaneStride / 2);
        // The two fields go through the levels as one periodic signal; the margins keep
        // their lines apart.
        for (int len = kPlaneStride; len >= kPlaneStride / 4; len /= 2) {
            forward(target, len, column_a);
            copy(target, column_a, len);
        }
        if (m == 0)
            for (int i = 1; i <= k; ++i) copy(row(i), row(i - 1), kPlaneStride);
    }
    for (int i = k + w; i < kPlaneRows; ++i) copy(row(i), row(k + w - 1), kPlaneStride);
}

void horizontal_forward_level(int kernel_set, float* plane, float* column_a, float* column_b) {
    const WaveletForwardFn forward = wavelet_forward_step[kernel_set];
    const CopyFloatsFn copy = copy_floats[kernel_set];
    // Plane rows are 2 KiB apart, so a single column maps onto very few cache sets. The
    // columns therefore move in groups: 4 x 4 transposes gather a group into A and its
    // companion columns on the stack, each goes through the forward step into B and back,
    // and the transposes back store the group.
    constexpr int kGroup = 8;
    alignas(16) float companions[kGroup - 1][kColumnFloats];
    float* columns[kGroup] = {column_a};
    for (int i = 1; i < kGroup; ++i) columns[i] = companions[i - 1];
    for (int j = 0; j < kPlaneStride; j += kGroup) {
        for (int r = 0; r < kPlaneRows; r += 4) {
            const float* src = plane + static_cast<std::ptrdiff_t>(r) * kPlaneStride + j;
            for (int q = 0; q < kGroup; q += 4) {
                __m128 r0 = _mm_load_ps(src + q), r1 = _mm_load_ps(src + kPlaneStride + q);
                __m128 r2 = _mm_load_ps(src + 2 * kPlaneStride + q), r3 = _mm_load_ps(src + 3 * kPlaneStride + q);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_store_ps(columns[q] + r, r0);
                _mm_store_ps(columns[q + 1] + r, r1);
                _mm_store_ps(columns[q + 2] + r, r2);
                _mm_store_ps(columns[q + 3] + r, r3);
            }
        }
        for (float* c : columns) {
            forward(c, kPlaneRows, column_b);
            copy(c, column_b, kPlaneRows);
        }
        for (int r = 0; r < kPlaneRows; r += 4) {
            float* dst = plane + static_cast<std::ptrdiff_t>(r) * kPlaneStride + j;
            for (int q = 0; q < kGroup; q += 4) {
                __m128 c0 = _mm_load_ps(columns[q] + r), c1 = _mm_load_ps(columns[q + 1] + r);
                __m128 c2 = _mm_load_ps(columns[q + 2] + r), c3 = _mm_load_ps(columns[q + 3] + r);
                _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
                _mm_store_ps(dst + q, c0);
                _mm_store_ps(dst + kPlaneStride + q, c1);
                _mm_store_ps(dst + 2 * kPlaneStride + q, c2);
                _mm_store_ps(dst + 3 * kPlaneStride + q, c3);
            }
        }
    }
}

}  // namespace quenlor
