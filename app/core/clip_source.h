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
    // Frame n as a picture the source holds, rows `stride` pixels apart and `rows` rows, its
    // edges replicated into everything beyond width() x height(), for the host to lend without a
    // copy; null where the source holds no such picture (the host then copies with read_frame).
    // The picture is read, never written, and stays valid while the source is asked for, or has
    // to decode on the way, at most lend_span() - 1 other frames.
    virtual const PIXEL_YC* lend_frame(int /*n*/, int /*stride*/, int /*rows*/) { return nullptr; }
    virtual int lend_span() const { return 0; }
};

}  // namespace quenlor::app
