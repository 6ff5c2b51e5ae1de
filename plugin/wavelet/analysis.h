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

// Picture columns gathered together: their plane rows (96 KiB) stay in the second-level cache.
inline constexpr int kColumnBlock = 48;
constexpr int coef_plane_blocks(int w) { return (w + kColumnBlock - 1) / kColumnBlock; }

// The plane rows of the picture columns of blocks block_begin .. block_end - 1 (kColumnBlock
// columns each) as build_coef_plane makes them, with the margin rows of the first and the last
// block. Disjoint block ranges, each with a ColumnBuffer of its own, can run at the same time.
void build_coef_plane_blocks(const PlaneKernels& plane_kernels, const WaveletKernels& wavelet, const PIXEL_YC* residual,
                             int w, int h, float* plane, float* column_a, int block_begin, int block_end);

// The three vertical levels of one plane row, in place (lengths 512, 256, 128, each on the
// last one's approximation), through ColumnBuffer A.
void forward_vertical_levels(const WaveletKernels& wavelet, float* row, float* column_a);

// Plane columns that go through a horizontal level together: one cache line of each row.
constexpr int kColumnStrip = 32;

constexpr int kColumnStrips = kPlaneStride / kColumnStrip;

// One forward level down each of the 512 plane columns (length 800), in place, a strip of
// columns at a time.
void horizontal_forward_level(const WaveletKernels& wavelet, float* plane);
// The same for the strips strip_begin .. strip_end - 1 alone; disjoint strips can run at the same time.
void horizontal_forward_strips(const WaveletKernels& wavelet, float* plane, int strip_begin, int strip_end);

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
