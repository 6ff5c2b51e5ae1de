// Typed stage parameters, derived from the slider and check-box values at each settings change,
// and the indices of those sliders and check boxes in the registration record.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/layout.h"

namespace quenlor {

// Slider and check-box indices of the registration record.
enum Track : int {
    kTrackFrame = 0, kTrackKtly, kTrackKtlc, kTrackGainY, kTrackOfsY, kTrackGainCb, kTrackGainCr,
    kTrackHue, kTrackGammaCbCr, kTrackRingFrq, kTrackRingFw, kTrackRingLv, kTrackCceCl,
    kTrackCount
};
enum Check : int {
    kCheckAnime = 0, kCheckInterpolate411, kCheckDotCrawl, kCheckCrossColour, kCheckRinging,
    kCheckColourBlotch, kCheckCount
};

struct FilterParams {
    std::int32_t radius;
    std::uint8_t anime_mode;
    std::uint8_t interpolate_411;
    std::uint8_t ringing_enabled;
    float ring_level;
    float base_threshold_y;
    float level_threshold_y[3];  // index 0: finest detail level
    std::int16_t lowband_threshold_y;
    std::int16_t lowband_threshold_c;
    float gain_y, gain_cb, gain_cr;
    float residual_gain_y;
    float offset_y;
    float hue_sin, hue_cos;
};

// The sliders' registered ranges. The "Frame" slider is the temporal radius.
inline constexpr int kTrackMin[kTrackCount] = {1, 0, 0, -50, -50, -100, -100, -50, -30, -10, -10, 0, 0};
inline constexpr int kTrackMax[kTrackCount] = {kMaxRadius, 20, 20, 50, 50, 100, 100, 50, 30, 10, 10, 20, 20};

// Slider i as the filter reads it: a value a host lets stray past its range counts as the
// nearest end, so that every derivation stays within what the range allows.
constexpr int slider_value(const int* track, int i) { return std::clamp(track[i], kTrackMin[i], kTrackMax[i]); }

// A check box counts as on only when its value is exactly 1.
constexpr bool check_on(int value) { return value == 1; }

}  // namespace quenlor
