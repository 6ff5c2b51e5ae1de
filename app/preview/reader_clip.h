// The preview's clip over a file's reader: frames, times, rate, field order and whether the
// frame count is the data's own, as the session asks for them.
#pragma once

#include <memory>

#include "preview/session.h"
#include "video/video_io.h"

namespace quenlor::preview {

Clip clip_of_reader(std::unique_ptr<app::VideoReader> reader);

}  // namespace quenlor::preview
