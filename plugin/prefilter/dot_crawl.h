// Dot-crawl reduction: zeroes short runs of alternating-sign wavelet detail down each luma
// column and writes the rebuilt value back where the pixel stands out in space and time.
#pragma once

#include "sdk/filter_api.h"

namespace quenlor {

// Length of the transformed column; a column of h <= 480 pixels is centred in it.
inline constexpr int kDotCrawlColumn = 512;

// Rewrites the luma of `current` in place (w, h, max_w from fpip), columns left to right.
// previous and next are only read and may be `current` itself at the ends of the clip.
// columns: the three consecutive 16-byte aligned ColumnBuffers.
void reduce_dot_crawl(int kernel_set, const FILTER_PROC_INFO* fpip, const PIXEL_YC* previous, PIXEL_YC* current,
                      const PIXEL_YC* next, float* columns);

// o = b with every coefficient zeroed that starts (forward) or ends (backward) a run of five
// alternating signs of similar magnitude; b and o are n values, distinct arrays.
void zero_alternating_runs(const float* b, float* o, int n);

// Whether the rebuilt value f replaces the current luma c: c must stand out from f, from the
// previous and next frame (p, n) and from at least one horizontal neighbour (l, r).
bool dot_crawl_writes_back(int c, int f, int p, int n, int l, int r);

}  // namespace quenlor
