#include "wavelet/analysis.h"

namespace quenlor {

void analyse_frame(const BandSplitKernels& split, const PlaneKernels& plane_kernels, const WaveletKernels& wavelet,
                   const AnalysisSlot& slot, const PIXEL_YC* picture, int w, int h, int stride,
                   const AnalysisScratch& scratch) {
    split.band_split(picture, w, h, stride, slot.lowband, slot.residual, scratch.line_even, scratch.line_odd);
    build_coef_plane(plane_kernels, wavelet, slot.residual, w, h, slot.plane, scratch.column_a);
}

void forward_vertical_levels(const WaveletKernels& wavelet, float* row, float* column_a) {
    // The levels alternate between the row and A, so that only the first two levels' details
    // are copied into the row, once each: level 1 into A, level 2 from there into A[512, 768),
    // level 3 from there into the row.
    static_assert(kColumnFloats >= kPlaneStride * 3 / 2);
    const WaveletForwardFn forward = wavelet.forward_step;
    float* const level1 = column_a;
    float* const level2 = column_a + kPlaneStride;
    forward(row, kPlaneStride, level1);
    forward(level1, kPlaneStride / 2, level2);
    forward(level2, kPlaneStride / 4, row);
    wavelet.copy_floats(row + kPlaneStride / 4, level2 + kPlaneStride / 4, kPlaneStride / 4);
    wavelet.copy_floats(row + kPlaneStride / 2, level1 + kPlaneStride / 2, kPlaneStride / 2);
}

void horizontal_forward_level(const WaveletKernels& wavelet, float* plane) {
    horizontal_forward_strips(wavelet, plane, 0, kColumnStrips);
}

void horizontal_forward_strips(const WaveletKernels& wavelet, float* plane, int strip_begin, int strip_end) {
    // Plane rows lie 2 KiB apart, so a single column would touch a line per row in very few
    // cache sets. A strip's vectors run across its columns instead: every line of the plane is
    // read once and written once, and the strip's detail rows wait on the stack (25 KB) until
    // the rows they replace have been read.
    alignas(32) float scratch[kPlaneRows / 2 * kColumnStrip];
    for (int j = strip_begin * kColumnStrip; j < strip_end * kColumnStrip; j += kColumnStrip)
        wavelet.forward_columns(plane + j, kPlaneStride, kPlaneRows, kColumnStrip, scratch);
}

}  // namespace quenlor
