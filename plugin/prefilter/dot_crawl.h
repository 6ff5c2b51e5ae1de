// Dot-crawl reduction: zeroes short runs of alternating-sign wavelet detail down each luma
// column and writes the rebuilt value back where the pixel stands out in space and time.
#pragma once

#include "common/views.h"
#include "prefilter/dot_crawl_kernels.h"
#include "wavelet/wavelet_kernels.h"

namespace quenlor {

// Length of the transformed column; a column of h <= 480 pixels is centred in it.
inline constexpr int kDotCrawlColumn = 512;

// Rewrites the luma of `current` in place, columns left to right; current.h <= 480.
// previous and next, laid out as `current`, are only read and may be current.data itself at
// the ends of the clip. columns: the three consecutive 16-byte aligned ColumnBuffers.
void reduce_dot_crawl(const DotCrawlKernels& odd, const WaveletKernels& wavelet, const PIXEL_YC* previous,
                      PictureView current, const PIXEL_YC* next, float* columns);

// o = b with every coefficient zeroed that starts (forward) or ends (backward) a run of five
// alternating signs of similar magnitude; b and o are n values, distinct arrays.
void zero_alternating_runs(const float* b, float* o, int n);

// Whether the rebuilt value f replaces the current luma c: c must stand out from f, from the
// previous and next frame (p, n) and from at least one horizontal neighbour (l, r).
bool dot_crawl_writes_back(int c, int f, int p, int n, int l, int r);

}  // namespace quenlor
