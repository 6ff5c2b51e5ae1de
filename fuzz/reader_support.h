// What the reader targets share: the input as a file or a pipe, and one pass over a reader.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "video/video_io.h"

namespace quenlor::fuzz {

// Opens the input bytes as a seekable file or as a pipe, and reads every frame in order; on a
// file it then reads the first, middle and last frames again (through a cache of one to four
// frames, so that the reader goes back). After a clean end a frame past it must be refused;
// every refusal must carry status 1 or 2. check(n, picture) sees each frame read, rows `stride`
// pixels apart, stride > width.
template <class Check>
void read_through(const std::uint8_t* data, std::size_t size, app::InputOptions options, std::uint8_t how,
                  Check check) {
    static MemoryFile file;
    std::unique_ptr<FilledPipe> pipe;
    const bool as_pipe = how & 1;
    options.cache_frames = 1 + (how >> 1 & 3);
    if (as_pipe) {
        pipe = std::make_unique<FilledPipe>(data, size);
        options.path = pipe->path();
    } else {
        options.path = file.fill(data, size);
    }
    try {
        const auto reader = app::VideoReader::open(options);
        const int w = reader->width(), h = reader->height();
        if (w <= 0 || h <= 0 || reader->frame_count() < 0) std::abort();
        // Rows wider than the picture: each must land where the caller asks.
        const int stride = w + 3;
        std::vector<PIXEL_YC> picture(static_cast<std::size_t>(stride) * h);
        int frames = 0;
        bool clean_end = false;
        try {
            for (; reader->has_frame(frames); ++frames) {
                reader->read_frame(frames, picture.data(), stride);
                check(*reader, frames, picture, stride);
            }
            if (!reader->end_known() || reader->frame_count() != frames) std::abort();
            clean_end = true;
        } catch (const app::HostError&) {
            // Damaged or cut-off frames are refused by number; the frames before them stay readable.
        }
        if (frames > 0 && !as_pipe) {
            for (const int n : {0, frames / 2, frames - 1}) {
                reader->read_frame(n, picture.data(), stride);
                check(*reader, n, picture, stride);
            }
        }
        if (clean_end) {
            reader->read_frame(frames, picture.data(), stride);
            std::abort();
        }
    } catch (const app::HostError& e) {
        if (e.exit_status() != 1 && e.exit_status() != 2) std::abort();
    }
}

}  // namespace quenlor::fuzz
