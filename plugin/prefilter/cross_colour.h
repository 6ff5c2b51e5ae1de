// Cross-colour reduction: chroma smoothed down the field where luma and chroma agree with
// the rows two above and two below. Luma is never changed.
#pragma once

#include "common/views.h"

namespace quenlor {

// Writes src.w x src.h pixels of dst from src; cce_cl is the "CCE-CL" slider.
void reduce_cross_colour(ConstPictureView src, PictureView dst, int cce_cl);
// The rows row_begin .. row_end - 1 of dst alone; disjoint row ranges can run at the same time.
void reduce_cross_colour_rows(ConstPictureView src, PictureView dst, int cce_cl, int row_begin, int row_end);

}  // namespace quenlor
