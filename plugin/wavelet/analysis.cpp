#include "wavelet/analysis.h"

namespace quenlor {

void analyse_frame(const BandSplitKernels& split, const PlaneKernels& plane_kernels, const WaveletKernels& wavelet,
                   const AnalysisSlot& slot, const PIXEL_YC* picture, int w, int h, int stride,
                   const AnalysisScratch& scratch) {
    split.band_split(picture, w, h, stride, slot.lowband, slot.residual, scratch.line_even, scratch.line_odd);
    build_coef_plane(plane_kernels, wavelet, slot.residual, w, h, slot.plane, scratch.column_a);
}

}  // namespace quenlor
