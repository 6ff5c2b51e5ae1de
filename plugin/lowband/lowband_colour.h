// Low band and colour: thresholded temporal mean of the low band and the chroma residual,
// with luma and chroma gains and the hue rotation, written into a picture.
#pragma once

#include <cstdint>

#include "common/views.h"

namespace quenlor {

struct LowbandColourParams {
    std::int16_t threshold_y;
    std::int16_t threshold_c;
    float gain_y, gain_cb, gain_cr;
    float hue_sin, hue_cos;
};

// Writes the out.w x out.h pixels of `out` from the slots of the window of `frame` in a clip of
// frame_n frames; frames outside the clip are replaced by the current one. The low-band pass
// stores all three channels; the residual pass (luma gain 0) then adds its cb and cr with
// saturation. radius 1..4, out.w <= 720, out.h <= 480.
void lowband_colour_filter(int radius, int frame, int frame_n, PictureView out, const LowbandColourParams& params,
                           const AnalysisSlot* slots);

// Scalar twin of lowband_colour_filter, one channel at a time, with the same results bit
// for bit.
void lowband_colour_filter_scalar(int radius, int frame, int frame_n, PictureView out,
                                  const LowbandColourParams& params, const AnalysisSlot* slots);

}  // namespace quenlor
