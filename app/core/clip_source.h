// The port through which the host serves a clip's frames to the plug-in.
#pragma once

#include "filter_api.h"

namespace quenlor::app {

// Frames the host hands to the plug-in.
class ClipSource {
public:
    virtual ~ClipSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int frame_count() const = 0;
    // Writes the width() x height() pixels of frame n into dst, rows `stride` pixels apart.
    virtual void read_frame(int n, PIXEL_YC* dst, int stride) = 0;
};

}  // namespace quenlor::app
