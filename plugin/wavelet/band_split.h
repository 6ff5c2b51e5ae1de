// Band split of one picture into the low band and the residual at quarter scale.
#pragma once

#include "common/kernel_table.h"
#include "common/layout.h"

namespace quenlor {

// Splits picture P (w x h padded, rows `stride` pixels apart) into the low band L and the
// residual R = (P >> 2) - L, both 512 x 800 images at quarter scale. Reads P only within
// w x h (never past its last pixel) and writes only the w x h corner of each image;
// line_even and line_odd are the LineBuffers of the two fields (entries 0 .. w - 1).
using BandSplitFn = void (*)(const PIXEL_YC* picture, int w, int h, int stride, PIXEL_YC* lowband, PIXEL_YC* residual,
                             LineEntry* line_even, LineEntry* line_odd);

// The same in both kernel sets.
struct BandSplitKernels {
    BandSplitFn band_split;
};
void init_band_split_kernels(BandSplitKernels& k, InstructionSet isa);

void band_split_scalar(const PIXEL_YC* picture, int w, int h, int stride, PIXEL_YC* lowband, PIXEL_YC* residual,
                       LineEntry* line_even, LineEntry* line_odd);

void init_band_split_kernels_sse2(BandSplitKernels& k);
void init_band_split_kernels_avx2(BandSplitKernels& k);

}  // namespace quenlor
