// Dot-crawl reduction: zeroes short runs of alternating-sign wavelet detail down each luma
// column and writes the rebuilt value back where the pixel stands out in space and time.
#pragma once

#include <cstdint>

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

// reduce_dot_crawl in two steps that can each be cut: the rebuilt values depend on the column
// alone, the write-back of a pixel on its row alone (its left neighbour already rewritten).
// First the rebuilt luma of columns x_begin .. x_end - 1 into `rebuilt` (row r at
// rebuilt + r * kMaxWidth), reading only `current`; then, once every column is rebuilt, the
// write-back of rows r_begin .. r_end - 1, each from left to right.
void rebuild_dot_crawl_columns(const DotCrawlKernels& odd, const WaveletKernels& wavelet, ConstPictureView current,
                               std::int16_t* rebuilt, float* columns, int x_begin, int x_end);
void write_back_dot_crawl_rows(const PIXEL_YC* previous, PictureView current, const PIXEL_YC* next,
                               const std::int16_t* rebuilt, int r_begin, int r_end);

// o = b with every coefficient zeroed that starts (forward) or ends (backward) a run of five
// alternating signs of similar magnitude; b and o are n values, distinct arrays.
void zero_alternating_runs(const float* b, float* o, int n);

// Whether the rebuilt value f replaces the current luma c: c must stand out from f, from the
// previous and next frame (p, n) and from at least one horizontal neighbour (l, r).
bool dot_crawl_writes_back(int c, int f, int p, int n, int l, int r);

}  // namespace quenlor
