#include "wavelet/analysis.h"

namespace quenlor {

void analyse_frame(int kernel_set, const AnalysisSlot& slot, const PIXEL_YC* picture, int w, int h, int stride,
                   const AnalysisScratch& scratch) {
    band_split(picture, w, h, stride, slot.lowband, slot.residual, scratch.line_even, scratch.line_odd);
    build_coef_plane(kernel_set, slot.residual, w, h, slot.plane, scratch.column_a);
}

}  // namespace quenlor
