// Moving the residual's luma into coefficient planes: the gather of field columns.
#pragma once

#include "common/kernel_table.h"
#include "common/layout.h"

namespace quenlor {

// For each of `count` neighbouring picture columns q (first + q), writes at out + q * out_stride
// e copies of the first line's luma, n lines' luma times 4 (lines `line_distance` pixels
// apart), then e copies of the last line's luma. The lines are read in order, all columns of
// a few lines at a time, so that the picture is walked along its rows. n is a multiple of 8, e
// of 4; out and out_stride keep every column 16-byte aligned. Reads only luma.
using GatherFieldColumnsFn = void (*)(const PIXEL_YC* first, int count, int n, int e, int line_distance, float* out,
                                      int out_stride);
// The same in both kernel sets.
struct PlaneKernels {
    GatherFieldColumnsFn gather_field_columns;
};
void init_plane_kernels(PlaneKernels& k, InstructionSet isa);

void gather_field_columns_scalar(const PIXEL_YC* first, int count, int n, int e, int line_distance, float* out,
                                 int out_stride);

void init_plane_kernels_sse2(PlaneKernels& k);
void init_plane_kernels_avx2(PlaneKernels& k);

}  // namespace quenlor
