// Analysis of one frame: band split into low band and residual, then the luma residual as a
// transposed coefficient plane with three vertical wavelet levels per field.
#pragma once

#include "common/layout.h"
#include "common/views.h"
#include "wavelet/band_split.h"
#include "wavelet/plane_kernels.h"
#include "wavelet/wavelet_kernels.h"

namespace quenlor {

// Plane rows before column 0 (and after column w - 1) for a picture w wide.
constexpr int column_margin(int w) { return (kPlaneRows - w) / 2; }
// Positions before (and after) each field's lines for a picture h high.
constexpr int field_margin(int h) { return (kPlaneStride - h) / 4; }

// Fills the plane from the residual's luma (one picture column per plane row, margins
// replicated) and applies three vertical levels to each row. column_a: one ColumnBuffer.
void build_coef_plane(const PlaneKernels& plane_kernels, const WaveletKernels& wavelet, const PIXEL_YC* residual, int w,
                      int h, float* plane, float* column_a);

// The three vertical levels of one plane row, in place (lengths 512, 256, 128, each on the
// last one's approximation), through ColumnBuffer A.
void forward_vertical_levels(const WaveletKernels& wavelet, float* row, float* column_a);

// Plane columns that go through a horizontal level together: one cache line of each row.
constexpr int kColumnStrip = 32;

// One forward level down each of the 512 plane columns (length 800), in place, a strip of
// columns at a time.
void horizontal_forward_level(const WaveletKernels& wavelet, float* plane);

// LineBuffers and ColumnBuffer A used while analysing.
struct AnalysisScratch {
    LineEntry* line_even;
    LineEntry* line_odd;
    float* column_a;
};

// band_split followed by build_coef_plane into the given slot.
void analyse_frame(const BandSplitKernels& split, const PlaneKernels& plane_kernels, const WaveletKernels& wavelet,
                   const AnalysisSlot& slot, const PIXEL_YC* picture, int w, int h, int stride,
                   const AnalysisScratch& scratch);

}  // namespace quenlor
