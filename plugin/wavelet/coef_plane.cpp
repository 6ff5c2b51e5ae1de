// The luma residual as a CoefPlane: one picture column per plane row, each field a
// 256-value stretch (margin, lines at picture scale, margin), three vertical levels along the
// row.
#include <algorithm>
#include <cstddef>

#include "wavelet/analysis.h"

namespace quenlor {
namespace {

// Distance between the lines of one field in the ResidualImage: two image rows.
constexpr int kFieldLineDistance = 2 * kImageStride;
}  // namespace

void build_coef_plane(const PlaneKernels& plane_kernels, const WaveletKernels& wavelet, const PIXEL_YC* residual, int w,
                      int h, float* plane, float* column_a) {
    build_coef_plane_blocks(plane_kernels, wavelet, residual, w, h, plane, column_a, 0, coef_plane_blocks(w));
}

void build_coef_plane_blocks(const PlaneKernels& plane_kernels, const WaveletKernels& wavelet, const PIXEL_YC* residual,
                             int w, int h, float* plane, float* column_a, int block_begin, int block_end) {
    const GatherFieldColumnsFn gather = plane_kernels.gather_field_columns;
    const CopyFloatsFn copy = wavelet.copy_floats;
    const int k = column_margin(w);
    const int e = field_margin(h);
    const int n = h / 2;
    auto row = [plane](int i) { return plane + static_cast<std::ptrdiff_t>(i) * kPlaneStride; };

    // The picture columns go in blocks: the gathers walk the residual along its rows, a few
    // lines at a time across the block, into the block's plane rows, which then stay in cache
    // for their levels.
    for (int m0 = block_begin * kColumnBlock; m0 < std::min(w, block_end * kColumnBlock); m0 += kColumnBlock) {
        const int count = std::min(kColumnBlock, w - m0);
        float* first_row = row(k + m0);
        gather(residual + m0, count, n, e, kFieldLineDistance, first_row, kPlaneStride);
        gather(residual + kImageStride + m0, count, n, e, kFieldLineDistance, first_row + kPlaneStride / 2,
               kPlaneStride);
        // The two fields go through the levels as one periodic signal; the margins keep
        // their lines apart.
        for (int q = 0; q < count; ++q) {
            float* target = first_row + static_cast<std::ptrdiff_t>(q) * kPlaneStride;
            forward_vertical_levels(wavelet, target, column_a);
        }
    }
    // The margin rows repeat the finished rows of the first and last column, each copied by
    // the block that holds its column.
    if (block_begin == 0)
        for (int i = 0; i < k; ++i) copy(row(i), row(k), kPlaneStride);
    if (block_end >= coef_plane_blocks(w))
        for (int i = k + w; i < kPlaneRows; ++i) copy(row(i), row(k + w - 1), kPlaneStride);
}

}  // namespace quenlor
