#include "prefilter/dot_crawl.h"

namespace quenlor {

// Not built yet: leaves the picture as it is.
void reduce_dot_crawl(int, const FILTER_PROC_INFO*, const PIXEL_YC*, PIXEL_YC*, const PIXEL_YC*, float*) {}

}  // namespace quenlor
