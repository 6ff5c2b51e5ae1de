/*
 * Derives format names and plane addresses from a PlaneLayout, whose chroma shifts are powers of
 * two: a shift_x of 2 means a quarter of the width.
 */
#include "video/pixel_layout.h"

namespace quenlor::app {

std::string chroma_family(const PlaneLayout& layout) {
    if (layout.mono) return "mono";
    if (layout.shift_x == 2) return "411";
    if (layout.shift_x == 1) return layout.shift_y ? "420" : "422";
    return "444";
}

std::string pixel_format_name(const std::string& family, int bit_depth) {
    std::string base = family == "mono" ? "gray" : "yuv" + family + "p";
    if (bit_depth == 8) return base;
    return base + std::to_string(bit_depth) + "le";
}

PlaneRefs packed_planes(const PlaneLayout& layout, std::uint8_t* data, int width, int height) {
    const std::ptrdiff_t bps = layout.bit_depth > 8 ? 2 : 1;
    const int cw = chroma_width(layout, width), ch = chroma_height(layout, height);
    // Offsets and line sizes are in bytes. At 720x480 and 8 bits with 360x240 chroma, Cb starts at
    // 345600 and Cr 86400 later, at 432000; above 8 bits all of these double.
    PlaneRefs planes;
    planes.data[0] = data;
    planes.linesize[0] = width * bps;
    if (!layout.mono) {
        planes.data[1] = planes.data[0] + static_cast<std::ptrdiff_t>(width) * height * bps;
        planes.data[2] = planes.data[1] + static_cast<std::ptrdiff_t>(cw) * ch * bps;
        planes.linesize[1] = planes.linesize[2] = cw * bps;
    }
    return planes;
}

}  // namespace quenlor::app
