// y4m output on a file or a pipe.
#pragma once

#include <memory>
#include <string>

#include "video/frame_sink.h"

namespace quenlor::app {

// Writes the stream header for pictures like `like`, in the pixel format the options choose
// (converted to the nearest y4m has where PIXEL_YC does not map onto it directly). Throws
// HostError naming the output for a layout y4m has no tag for, or one it can't create.
std::unique_ptr<FrameSink> open_y4m_sink(const std::string& path, const OutputOptions& options, const VideoInfo& like);

}  // namespace quenlor::app
