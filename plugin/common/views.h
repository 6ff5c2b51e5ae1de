// Plain views of the pictures, images and planes the stages work on: a pointer and the sizes
// that go with it, and nothing of the host's records.
#pragma once

#include <cstddef>

#include "filter_api.h"

namespace quenlor {

// A picture of w x h pixels, rows `stride` pixels apart.
template <class Pixel>
struct BasicPictureView {
    Pixel* data;
    int w, h;
    int stride;  // pixels

    Pixel* row(int y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
};
using PictureView = BasicPictureView<PIXEL_YC>;
using ConstPictureView = BasicPictureView<const PIXEL_YC>;

// The analysis of one frame: low band and residual images and the luma coefficient plane.
struct AnalysisSlot {
    PIXEL_YC* lowband;   // LowBandImage
    PIXEL_YC* residual;  // ResidualImage
    float* plane;        // CoefPlane
};

}  // namespace quenlor
