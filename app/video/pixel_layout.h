// Names and packings of sample layouts that the readers and the writers share: the chroma family
// a layout belongs to, FFmpeg's name of a planar layout, and one frame's planes packed back to
// back as y4m and raw planar data hold them.
#pragma once

#include <cstdint>
#include <string>

#include "video/yc_convert.h"

namespace quenlor::app {

// "420", "422", "411", "444" or "mono".
std::string chroma_family(const PlaneLayout& layout);

// FFmpeg's name of the planar layout of a family at a bit depth: "yuv420p", "yuv422p10le",
// "gray", "gray10le".
std::string pixel_format_name(const std::string& family, int bit_depth);

// The planes of one frame held back to back in `data` (Y, then Cb and Cr unless mono), rows
// without gaps, one byte a sample at 8 bits and two above.
PlaneRefs packed_planes(const PlaneLayout& layout, std::uint8_t* data, int width, int height);

}  // namespace quenlor::app
