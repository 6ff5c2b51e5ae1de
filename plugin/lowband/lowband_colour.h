// Low band and colour: thresholded temporal mean of the low band and the chroma residual,
// with luma and chroma gains and the hue rotation, written into ycp_temp.
#pragma once

#include <cstdint>

#include "common/layout.h"

namespace quenlor {

struct LowbandColourParams {
    std::int16_t threshold_y;
    std::int16_t threshold_c;
    float gain_y, gain_cb, gain_cr;
    float hue_sin, hue_cos;
};

// Writes w x h pixels of fpip->ycp_temp (w, h, frame, frame_n, max_w from fpip) from the
// slots of the window's frames; frames outside the clip are replaced by the current one.
// The low-band pass stores all three channels; the residual pass (luma gain 0) then adds
// its cb and cr with saturation. radius 1..4, w <= 720, h <= 480.
void lowband_colour_filter(int radius, FILTER_PROC_INFO* fpip, const LowbandColourParams& params,
                           const AnalysisSlot* slots);

// Scalar twin of lowband_colour_filter, one channel at a time, with the same results bit
// for bit.
void lowband_colour_filter_scalar(int radius, FILTER_PROC_INFO* fpip, const LowbandColourParams& params,
                                  const AnalysisSlot* slots);

}  // namespace quenlor
