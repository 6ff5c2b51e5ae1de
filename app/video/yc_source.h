// Raw PIXEL_YC input: y, cb, cr as little-endian int16 per pixel, frames back to back, of a size
// the caller gives.
#pragma once

#include <memory>
#include <string>

#include "video/frame_source.h"

namespace quenlor::app {

// Fills `info`; throws HostError naming the input when a file's size is not a whole number of
// frames of options.width x options.height.
std::unique_ptr<FrameSource> open_yc_source(const std::string& path, const InputOptions& options, VideoInfo* info);

}  // namespace quenlor::app
