// Pictures for the page: a PIXEL_YC frame as RGBA bytes the page paints as they come (no
// compression, no decoding in the browser), every line as it is (fields stay interleaved,
// nothing is scaled or deinterlaced).
#pragma once

#include <memory>
#include <string>

#include "filter_api.h"

namespace quenlor::preview {

class RgbaConverter {
public:
    // Throws app::HostError when FFmpeg lacks the converter.
    RgbaConverter(int width, int height);
    ~RgbaConverter();
    RgbaConverter(const RgbaConverter&) = delete;
    RgbaConverter& operator=(const RgbaConverter&) = delete;

    // The width x height pixels at `picture`, rows `stride` pixels apart, as width x height x 4
    // bytes, row after row: BT.601 studio-range YCbCr to full-range RGB, alpha 255.
    std::string convert(const PIXEL_YC* picture, int stride);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quenlor::preview
