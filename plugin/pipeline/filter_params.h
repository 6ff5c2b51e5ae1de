// Typed stage parameters, derived from the slider and check-box values at each settings change,
// and the indices of those sliders and check boxes in the registration record.
#pragma once

#include <cstdint>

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

// A check box counts as on only when its value is exactly 1.
constexpr bool check_on(int value) { return value == 1; }

}  // namespace quenlor
