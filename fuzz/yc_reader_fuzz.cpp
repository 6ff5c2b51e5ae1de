// Fuzz target: the raw PIXEL_YC reader with any picture size, from a seekable file or a pipe.
// Every frame read must hold exactly the input's samples.
//
// Input: the raw frames, then eight bytes: width, height (signed 24 bits each, so that zero,
// negative and oversized values come up), and how the input is read.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "reader_support.h"

using namespace quenlor::app;

namespace {

int signed24(const std::uint8_t* p) {
    const int v = p[0] << 16 | p[1] << 8 | p[2];
    return v >= 1 << 23 ? v - (1 << 24) : v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    size -= 8;
    const std::uint8_t* tail = data + size;
    InputOptions options;
    options.format = "yc";
    options.width = signed24(tail);
    options.height = signed24(tail + 3);
    quenlor::fuzz::read_through(data, size, options, tail[6],
                                [&](const VideoReader& reader, int n, const std::vector<PIXEL_YC>& picture, int stride) {
        const int w = reader.width(), h = reader.height();
        if (w != options.width || h != options.height) std::abort();
        // Frame n as the input holds it: y, cb, cr little-endian per pixel.
        const std::uint8_t* p = data + static_cast<std::size_t>(n) * w * h * 6;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x, p += 6) {
                const PIXEL_YC& q = picture[static_cast<std::size_t>(y) * stride + x];
                if (q.y != static_cast<std::int16_t>(p[0] | p[1] << 8) ||
                    q.cb != static_cast<std::int16_t>(p[2] | p[3] << 8) ||
                    q.cr != static_cast<std::int16_t>(p[4] | p[5] << 8))
                    std::abort();
            }
        }
    });
    return 0;
}
