/*
 * Turns slider and check-box values into filter parameters, a ringing band and a chroma table,
 * keeping no state between calls. The first two are returned by value; the table is written into
 * memory the caller owns. Sliders are used as given, so the caller must hold them to their ranges
 * first, as apply_settings does.
 */
#include "entry/param_derivation.h"

#include <cmath>

#include "common/layout.h"

namespace quenlor {
namespace {

// Single-precision constants of the derivation, widened to double.
constexpr double kF0_2 = double(0.2f);
// 0.05f widened is about 0.0500000007, so a plain double literal here could change the last bits
// of the thresholds.
constexpr double kF0_05 = double(0.05f);
constexpr double kF0_02 = double(0.02f);
constexpr double kF0_005 = double(0.005f);

// Slider 0 gives 4.0 with the factor 0.02 and 1.0 with 0.005; slider -200 would give 0.
float gain_from(int slider, double factor) {
    const auto sum = static_cast<std::int16_t>(slider + 200);
    return static_cast<float>(static_cast<double>(sum) * factor);
}

}  // namespace

FilterParams derive_filter_params(const int* track, const int* check) {
    FilterParams p{};
    p.anime_mode = check_on(check[kCheckAnime]) ? 1 : 0;
    p.interpolate_411 = check_on(check[kCheckInterpolate411]) ? 1 : 0;
    p.ringing_enabled = check_on(check[kCheckRinging]) ? 1 : 0;
    p.ring_level = static_cast<float>(track[kTrackRingLv] * 38);
    p.radius = track[kTrackFrame];
    const int k = track[kTrackKtly];
    p.base_threshold_y = static_cast<float>(static_cast<double>(k * 15) + 1.0);
    p.lowband_threshold_y = static_cast<std::int16_t>(static_cast<std::uint16_t>(k) << 1);
    p.lowband_threshold_c = static_cast<std::int16_t>(track[kTrackKtlc]);
    // With k = 10, d is 0.2 and scale 101, so the three thresholds are about 101, 80.8 and 60.6.
    const double d = (static_cast<double>(k) * kF0_2 + 2.0) * kF0_05;
    const double scale = static_cast<double>(10 * k + 1);
    for (int i = 0; i < 3; ++i) p.level_threshold_y[i] = static_cast<float>((1.0 - i * d) * scale);
    p.gain_y = gain_from(track[kTrackGainY], kF0_02);
    p.gain_cb = gain_from(track[kTrackGainCb], kF0_02);
    p.gain_cr = gain_from(track[kTrackGainCr], kF0_02);
    p.residual_gain_y = gain_from(track[kTrackGainY], kF0_005);
    p.offset_y = static_cast<float>(static_cast<double>(track[kTrackOfsY] * 16) + 0.5);
    const double angle = static_cast<double>(track[kTrackHue]) * (1.0 / 180.0);
    p.hue_sin = static_cast<float>(std::sin(angle));
    p.hue_cos = static_cast<float>(std::cos(angle));
    return p;
}

// Sliders 10 and 5 give centre 580 and half-width 110: lower 470, upper 690, smooth 210.
RingingBand derive_ringing_band(const int* track) {
    const int c = 10 * track[kTrackRingFrq] + 480;
    const int d = 10 * track[kTrackRingFw] + 60;
    return {static_cast<std::int16_t>(c - d), static_cast<std::int16_t>(c + d), static_cast<std::int16_t>(d + 100)};
}

// Slider 0 gives exponent 1 and a straight line; slider 100 gives 0.5, which lifts 512 to 1024.
// The slider must stay above -100, where the divisor reaches 0.
void build_chroma_curve(int gamma_slider, std::int16_t* curve) {
    const double e = 1.0 / (static_cast<double>(gamma_slider + 100) * 0.01);
    const double step = 1.0 / 2047.0;
    curve[kChromaCurveZero] = 0;
    int f = 0;
    for (int j = 1; j <= 2046; ++j) {
        const double x = j * step;
        f = static_cast<int>(std::pow(x, e) * 2047.0 + 0.5);
        curve[kChromaCurveZero + j] = static_cast<std::int16_t>(f);
        // Negating the rounded value keeps the curve symmetric; adding 0.5 and truncating would
        // round negative values differently.
        curve[kChromaCurveZero - j] = static_cast<std::int16_t>(-f);
    }
    // f still holds the value for 2046, so larger magnitudes stay level with it.
    for (int j = 2047; j <= 4094; ++j) {
        curve[kChromaCurveZero + j] = static_cast<std::int16_t>(f);
        curve[kChromaCurveZero - j] = static_cast<std::int16_t>(-f);
    }
}

}  // namespace quenlor
