// The yuv4mpegpipe stream header: "YUV4MPEG2 W720 H480 F30000:1001 It A10:11 C411 X..." and
// the layout of its frames.
#pragma once

#include <string>
#include <vector>

#include "video/video_io.h"
#include "video/yc_convert.h"

namespace quenlor::app {

struct Y4mHeader {
    int width = 0, height = 0;
    int fps_num = 25, fps_den = 1;  // F; 25:1 when absent or 0:0
    int sar_num = 0, sar_den = 1;   // A; 0:1 when absent or 0:0 (unknown)
    char interlace = '?';           // I: ? p t b m
    std::string chroma = "420jpeg";  // C
    std::vector<std::string> extensions;  // X tags, without the 'X'
};

// What a C tag stands for.
struct Y4mChroma {
    PlaneLayout layout;
    std::string family;        // "420", "422", "411", "444", "mono"
    std::string location;      // "center", "left", "topleft" for 4:2:0; else ""
    bool alpha = false;        // 444alpha: a fourth plane follows
    std::string pixel_format;  // FFmpeg's name of the layout ("yuv420p10le")
};

// Parses the header line without its '\n'. Throws HostError (status 1) naming `source` and what
// is wrong: no magic, a missing or non-positive W or H, an unknown C or I value, a bad ratio.
Y4mHeader parse_y4m_header(const std::string& line, const std::string& source);
// The header line, '\n' included.
std::string format_y4m_header(const Y4mHeader& header);

// The meaning of a C tag, or false for an unknown tag.
bool y4m_chroma_info(const std::string& tag, Y4mChroma* out);
// The C tag for a layout family, bit depth and 4:2:0 chroma location; "" when y4m has none.
std::string y4m_chroma_tag(const std::string& family, int bit_depth, const std::string& location);
// Bytes of one frame's samples (the FRAME line excluded).
long long y4m_frame_bytes(const Y4mChroma& chroma, int width, int height);

// The layout a FRAME line's "Ixyz" parameter gives (x: t T b B 1 2 3, z: i = chroma per field),
// also in the short forms It, Ib, Ip; a frame without one is progressive.
FrameLayout y4m_frame_layout(const std::string& frame_line);
// The I value for a FRAME line of a mixed stream: the layout's own tag, else one made from it.
std::string y4m_frame_tag(const FrameLayout& layout);

FieldOrder y4m_field_order(char interlace);
char y4m_interlace(FieldOrder order);

}  // namespace quenlor::app
