#include "wavelet/analysis.h"

namespace quenlor {

// Placeholder bodies until the analysis stages land.
void band_split(const PIXEL_YC*, int, int, int, PIXEL_YC*, PIXEL_YC*, LineEntry*, LineEntry*) {}
void band_split_scalar(const PIXEL_YC*, int, int, int, PIXEL_YC*, PIXEL_YC*, LineEntry*, LineEntry*) {}
void gather_field_column(const PIXEL_YC*, int, int, int, float*) {}
void gather_field_column_scalar(const PIXEL_YC*, int, int, int, float*) {}
void build_coef_plane(int, const PIXEL_YC*, int, int, float*, float*) {}
void horizontal_forward_level(int, float*, float*, float*) {}

void analyse_frame(int kernel_set, const AnalysisSlot& slot, const PIXEL_YC* picture, int w, int h, int stride,
                   const AnalysisScratch& scratch) {
    band_split(picture, w, h, stride, slot.lowband, slot.residual, scratch.line_even, scratch.line_odd);
    build_coef_plane(kernel_set, slot.residual, w, h, slot.plane, scratch.column_a);
}

}  // namespace quenlor
