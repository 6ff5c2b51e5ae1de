// y4m input on a file or a pipe: the stream header, then FRAME lines and their samples.
#pragma once

#include <memory>
#include <string>

#include "video/frame_source.h"

namespace quenlor::app {

// Reads the stream header and fills `info`; `notice` is set when samples are dropped (the alpha
// plane of C444alpha). Throws HostError naming the input for a bad or cut-off header.
std::unique_ptr<FrameSource> open_y4m_source(const std::string& path, const InputOptions& options, VideoInfo* info,
                                             std::string* notice);

}  // namespace quenlor::app
