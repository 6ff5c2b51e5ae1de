// The frames of the temporal window as the low-band stage visits them.
#pragma once

#include <algorithm>

#include "common/layout.h"
#include "common/views.h"

namespace quenlor::lowband {

// Fills images with the chosen image (low band or residual) of the current frame first,
// then of the neighbours r-1, r+1, r-2, r+2, ...; a neighbour outside the clip is the
// current frame again. Returns the number of neighbours, 2 x radius.
inline int window_images(int radius, int frame, int frame_n, const AnalysisSlot* slots, bool residual,
                         const PIXEL_YC* images[kMaxWindowFrames]) {
    radius = std::clamp(radius, 0, kMaxRadius);
    auto image_of = [&](int d) -> const PIXEL_YC* {
        const AnalysisSlot& s = slots[slot_of(d)];
        return residual ? s.residual : s.lowband;
    };
    images[0] = image_of(frame);
    for (int k = 1; k <= radius; ++k) {
        const int before = frame - k, after = frame + k;
        images[2 * k - 1] = image_of(before >= 0 ? before : frame);
        images[2 * k] = image_of(after < frame_n ? after : frame);
    }
    return 2 * radius;
}

}  // namespace quenlor::lowband
