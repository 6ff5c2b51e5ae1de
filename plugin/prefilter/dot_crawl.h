// Dot-crawl reduction: zeroes short runs of alternating-sign wavelet detail down each luma
// column and writes the rebuilt value back where the pixel stands out in space and time.
#pragma once

#include "sdk/filter_api.h"

namespace quenlor {

// Rewrites the luma of `current` in place (w, h, max_w from fpip); columns: the three
// consecutive ColumnBuffers.
void reduce_dot_crawl(int kernel_set, const FILTER_PROC_INFO* fpip, const PIXEL_YC* previous, PIXEL_YC* current,
                      const PIXEL_YC* next, float* columns);

}  // namespace quenlor
