// How much picture data the program moves: whole-picture copies of PIXEL_YC pictures and
// conversions between decoded planes and PIXEL_YC, counted in pixels where they happen, so that
// a run can say how many of each one output frame cost. The counters are shared with every
// process forked from this one: the workers of --jobs count into them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quenlor::app {

struct CopyCounts {
    std::uint64_t copied_pixels = 0;     // PIXEL_YC pixels copied from one picture into another
    std::uint64_t converted_pixels = 0;  // pixels converted, planes -> PIXEL_YC or PIXEL_YC -> planes
};

void count_copy(std::size_t pixels);
void count_conversion(std::size_t pixels);
CopyCounts copy_counts();

// "copies per output frame: X.XX, conversions per output frame: Y.YY": what was counted between
// `before` and now, over `frames` output pictures of `picture_pixels` pixels each.
std::string describe_copies(const CopyCounts& before, long long frames, std::size_t picture_pixels);

}  // namespace quenlor::app
