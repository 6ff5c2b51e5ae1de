// Cross-colour reduction: chroma smoothed down the field where luma and chroma agree with
// the rows two above and two below. Luma is never changed.
#pragma once

#include "common/views.h"

namespace quenlor {

// Writes w x h pixels of dst from src (same stride); cce_cl is the "CCE-CL" slider.
void reduce_cross_colour(const PIXEL_YC* src, PIXEL_YC* dst, int w, int h, int stride, int cce_cl);

}  // namespace quenlor
