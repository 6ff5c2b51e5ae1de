// Pictures for the page: a PIXEL_YC frame as an RGB PNG, every line as it is (fields stay
// interleaved, nothing is scaled or deinterlaced).
#pragma once

#include <memory>
#include <string>

#include "filter_api.h"

namespace quenlor::preview {

class PngEncoder {
public:
    // Throws app::HostError when FFmpeg lacks the converter or the PNG encoder.
    PngEncoder(int width, int height);
    ~PngEncoder();
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    // The width x height pixels at `picture`, rows `stride` pixels apart, as a PNG file's bytes.
    // BT.601 studio-range YCbCr to full-range RGB.
    std::string encode(const PIXEL_YC* picture, int stride);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quenlor::preview
