#include "wavelet/synthesis.h"

#include <cstddef>

#include "common/layout.h"
#include "wavelet/analysis.h"

namespace quenlor {

void horizontal_inverse_level(const WaveletKernels& wavelet, float* plane) {
    // As the forward level, a strip at a time; here the strip's approximation rows wait on the
    // stack, since the output rows land on them.
    alignas(32) float scratch[kPlaneRows / 2 * kColumnStrip];
    for (int j = 0; j < kPlaneStride; j += kColumnStrip)
        wavelet.inverse_columns(plane + j, kPlaneStride, kPlaneRows / 2, kColumnStrip, scratch);
}

void vertical_inverse_levels(const WaveletKernels& wavelet, float* plane, int w, float* column_a) {
    const WaveletInverseFn inverse = wavelet.inverse_step;
    const CopyFloatsFn copy = wavelet.copy_floats;
    const int k = column_margin(w);
    for (int m = 0; m < w; ++m) {
        float* row = plane + std::size_t(k + m) * kPlaneStride;
        for (int half = 64; half <= 256; half *= 2) {
            inverse(row, half, column_a);
            copy(row, column_a, 2 * half);
        }
    }
}

}  // namespace quenlor
