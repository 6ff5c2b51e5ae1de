#include "wavelet/synthesis.h"

#include <cstddef>

#include "common/layout.h"
#include "wavelet/analysis.h"

namespace quenlor {

void horizontal_inverse_level(const WaveletKernels& wavelet, float* plane) {
    horizontal_inverse_strips(wavelet, plane, 0, kColumnStrips);
}

void horizontal_inverse_strips(const WaveletKernels& wavelet, float* plane, int strip_begin, int strip_end) {
    // As the forward level, a strip at a time; here the strip's approximation rows wait on the
    // stack, since the output rows land on them.
    alignas(32) float scratch[kPlaneRows / 2 * kColumnStrip];
    for (int j = strip_begin * kColumnStrip; j < strip_end * kColumnStrip; j += kColumnStrip)
        wavelet.inverse_columns(plane + j, kPlaneStride, kPlaneRows / 2, kColumnStrip, scratch);
}

void vertical_inverse_levels(const WaveletKernels& wavelet, float* plane, int w, float* column_a) {
    vertical_inverse_columns(wavelet, plane, w, column_a, 0, w);
}

void vertical_inverse_columns(const WaveletKernels& wavelet, float* plane, int w, float* column_a, int m_begin,
                              int m_end) {
    const WaveletInverseFn inverse = wavelet.inverse_step;
    const CopyFloatsFn copy = wavelet.copy_floats;
    const int k = column_margin(w);
    // Each level takes the last level's output followed by the row's detail of its own level.
    // The first two levels build their outputs in A with room for that detail behind them
    // (A[0, 128) + 128 values of detail, then A[256, 512) + 256), and the last writes the row.
    static_assert(kColumnFloats >= kPlaneStride * 3 / 2);
    float* const approx2 = column_a;
    float* const approx1 = column_a + kPlaneStride / 2;
    for (int m = m_begin; m < m_end; ++m) {
        float* row = plane + std::size_t(k + m) * kPlaneStride;
        inverse(row, kPlaneStride / 8, approx2);
        copy(approx2 + kPlaneStride / 4, row + kPlaneStride / 4, kPlaneStride / 4);
        inverse(approx2, kPlaneStride / 4, approx1);
        copy(approx1 + kPlaneStride / 2, row + kPlaneStride / 2, kPlaneStride / 2);
        inverse(approx1, kPlaneStride / 2, row);
    }
}

}  // namespace quenlor
