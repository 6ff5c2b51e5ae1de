// Analysis of one frame: band split into low band and residual, then the luma residual as a
// transposed coefficient plane with three vertical wavelet levels per field.
#pragma once

#include <cstdint>

#include "common/kernel_table.h"
#include "common/layout.h"
#include "common/views.h"

namespace quenlor {

// Splits picture P (w x h padded, rows `stride` pixels apart) into the low band L and the
// residual R = (P >> 2) - L, both 512 x 800 images at quarter scale. Reads P only within
// w x h (never past its last pixel) and writes only the w x h corner of each image;
// line_even and line_odd are the LineBuffers of the two fields (entries 0 .. w - 1).
void band_split(const PIXEL_YC* picture, int w, int h, int stride, PIXEL_YC* lowband, PIXEL_YC* residual,
                LineEntry* line_even, LineEntry* line_odd);
// Scalar twin of band_split with the same saturating arithmetic.
void band_split_scalar(const PIXEL_YC* picture, int w, int h, int stride, PIXEL_YC* lowband, PIXEL_YC* residual,
                       LineEntry* line_even, LineEntry* line_odd);

// Writes e copies of the first line's luma, n lines' luma times 4 (lines `line_distance`
// pixels apart), then e copies of the last line's luma. n and e are multiples of 4, out is
// 16-byte aligned. Reads only luma.
void gather_field_column(const PIXEL_YC* first, int n, int e, int line_distance, float* out);
void gather_field_column_scalar(const PIXEL_YC* first, int n, int e, int line_distance, float* out);

// Plane rows before column 0 (and after column w - 1) for a picture w wide.
constexpr int column_margin(int w) { return (kPlaneRows - w) / 2; }
// Positions before (and after) each field's lines for a picture h high.
constexpr int field_margin(int h) { return (kPlaneStride - h) / 4; }

// Fills the plane from the residual's luma (one picture column per plane row, margins
// replicated) and applies three vertical levels to each row. column_a: one ColumnBuffer.
void build_coef_plane(int kernel_set, const PIXEL_YC* residual, int w, int h, float* plane, float* column_a);

// One forward level down each of the 512 plane columns (length 800), in place. column_a and
// column_b: ColumnBuffers A and B; the columns that travel with A in a group sit on the stack.
void horizontal_forward_level(int kernel_set, float* plane, float* column_a, float* column_b);

// LineBuffers and ColumnBuffer A used while analysing.
struct AnalysisScratch {
    LineEntry* line_even;
    LineEntry* line_odd;
    float* column_a;
};

// band_split followed by build_coef_plane into the given slot.
void analyse_frame(int kernel_set, const AnalysisSlot& slot, const PIXEL_YC* picture, int w, int h, int stride,
                   const AnalysisScratch& scratch);

}  // namespace quenlor
