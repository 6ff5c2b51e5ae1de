// Low band and colour: thresholded temporal mean of the low band and the chroma residual,
// with luma and chroma gains and the hue rotation, written into ycp_temp.
#pragma once

#include <cstdint>

#include "host/buffers.h"

namespace quenlor {

struct LowbandColourParams {
    std::int16_t threshold_y;
    std::int16_t threshold_c;
    float gain_y, gain_cb, gain_cr;
    float hue_sin, hue_cos;
};

// Writes w x h pixels of fpip->ycp_temp (w, h, frame, frame_n, max_w from fpip) from the
// slots of the window's frames; frames outside the clip are replaced by the current one.
void lowband_colour_filter(int radius, FILTER_PROC_INFO* fpip, const LowbandColourParams& params,
                           const AnalysisSlot* slots);

}  // namespace quenlor
