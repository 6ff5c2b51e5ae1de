// Fuzz target: the y4m reader, from a seekable file or a pipe, with every field-order override.
// Every sample must map into the PIXEL_YC range of its bit depth.
//
// Input: the y4m stream, then one byte choosing how it is read.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "reader_support.h"

using namespace quenlor::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t how = data[--size];
    InputOptions options;
    options.format = "y4m";
    options.interlace_override = static_cast<FieldOrder>(how >> 3 & 3);
    quenlor::fuzz::read_through(data, size, options, how,
                                [](const VideoReader& reader, int, const std::vector<PIXEL_YC>& picture, int stride) {
        const int depth = reader.info().bit_depth, top = (1 << depth) - 1;
        const int y_lo = luma_to_yc(0, depth), y_hi = luma_to_yc(top, depth);
        const int c_lo = chroma_to_yc(0, depth), c_hi = chroma_to_yc(top, depth);
        for (std::size_t i = 0; i < picture.size(); ++i) {
            if (static_cast<int>(i % stride) >= reader.width()) continue;
            const PIXEL_YC& p = picture[i];
            if (p.y < y_lo || p.y > y_hi || p.cb < c_lo || p.cb > c_hi || p.cr < c_lo || p.cr > c_hi) std::abort();
        }
    });
    return 0;
}
