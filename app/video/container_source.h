// Containers and codecs through FFmpeg's libraries: the video stream decoded in order, frames
// numbered from the start, and seeking by the container's index where it can be trusted.
#pragma once

#include <memory>
#include <string>

#include "video/frame_source.h"

namespace quenlor::app {

// Opens the file, decodes its first frame and fills `info` from it; `notice` is set when the
// samples are converted before mapping. Throws HostError naming the file (not a video, no video
// stream, no decoder, a picture too large, no frames).
std::unique_ptr<FrameSource> open_container_source(const std::string& path, const InputOptions& options, VideoInfo* info,
                                                   std::string* notice);

}  // namespace quenlor::app
