#include "wavelet/synthesis.h"

#include <cstddef>

#include "common/layout.h"
#include "wavelet/analysis.h"

namespace quenlor {

void horizontal_inverse_level(const PlaneKernels& plane_kernels, const WaveletKernels& wavelet, float* plane,
                              float* column_a, float* column_b) {
    const WaveletInverseFn inverse = wavelet.inverse_step;
    const CopyFloatsFn copy = wavelet.copy_floats;
    // Walking one plane column touches a cache line per row at a power-of-two stride, which
    // defeats the caches. So the columns move in blocks of kBlock: transposes bring a block
    // into contiguous columns of a tile, each column goes through A and B from there, and the
    // transposes back store the block. The tile (51 KB) lives on the stack.
    constexpr int kBlock = 16;
    alignas(16) float tile[kBlock][kPlaneRows];
    float* columns[kBlock];
    for (int c = 0; c < kBlock; ++c) columns[c] = tile[c];
    for (int j = 0; j < kPlaneStride; j += kBlock) {
        plane_kernels.load_columns(plane + j, kPlaneStride, kPlaneRows, kBlock, columns);
        for (int c = 0; c < kBlock; ++c) {
            copy(column_a, tile[c], kPlaneRows);
            inverse(column_a, kPlaneRows / 2, column_b);
            copy(tile[c], column_b, kPlaneRows);
        }
        plane_kernels.store_columns(columns, kPlaneRows, kBlock, plane + j, kPlaneStride);
    }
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
