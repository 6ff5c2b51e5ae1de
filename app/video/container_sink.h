// Containers and codecs through FFmpeg's libraries: the pictures encoded (FFV1 by default) and
// muxed with their own times, and the other streams of a container input copied, converted or
// re-encoded alongside.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "video/frame_sink.h"

namespace quenlor::app {

// Opens the encoder and the muxer for pictures like `like` and writes the header; `format` is
// the option ("" = from the name). With copy_from (a container input), its other streams are
// copied where the output can hold them. What the user should know goes to `notices`. Throws
// HostError naming the output for an unknown format, codec or option, or an unwritable path.
std::unique_ptr<FrameSink> open_container_sink(const std::string& path, const std::string& format,
                                               const OutputOptions& options, const VideoInfo& like,
                                               const VideoReader* copy_from, std::vector<std::string>* notices);

}  // namespace quenlor::app
