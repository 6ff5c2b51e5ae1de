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
// The rows row_begin .. row_end - 1 of the same split, each value as the whole split gives it:
// the LineBuffers are first filled with what rows row_begin - 2 and row_begin - 1 would have
// left there. Cuts of one picture into row ranges, each with LineBuffers of its own, can run at
// the same time; they write disjoint rows. row_begin is even, and is 0 or at most h - 4.
using BandSplitRowsFn = void (*)(const PIXEL_YC* picture, int w, int h, int stride, PIXEL_YC* lowband,
                                 PIXEL_YC* residual, LineEntry* line_even, LineEntry* line_odd, int row_begin,
                                 int row_end);

// The same in both kernel sets.
struct BandSplitKernels {
    BandSplitFn band_split;
    BandSplitRowsFn band_split_rows;
};
void init_band_split_kernels(BandSplitKernels& k, InstructionSet isa);

void band_split_scalar(const PIXEL_YC* picture, int w, int h, int stride, PIXEL_YC* lowband, PIXEL_YC* residual,
                       LineEntry* line_even, LineEntry* line_odd);
void band_split_rows_scalar(const PIXEL_YC* picture, int w, int h, int stride, PIXEL_YC* lowband, PIXEL_YC* residual,
                            LineEntry* line_even, LineEntry* line_odd, int row_begin, int row_end);

void init_band_split_kernels_sse2(BandSplitKernels& k);
void init_band_split_kernels_avx2(BandSplitKernels& k);

}  // namespace quenlor
