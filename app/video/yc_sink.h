// Raw PIXEL_YC output: y, cb, cr as little-endian int16 per pixel, frames back to back.
#pragma once

#include <memory>
#include <string>

#include "video/frame_sink.h"

namespace quenlor::app {

std::unique_ptr<FrameSink> open_yc_sink(const std::string& path, const VideoInfo& like);

}  // namespace quenlor::app
