// Derivation of the stage parameters and the chroma curve from slider and check-box values.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <vector>

#include "common/layout.h"
#include "entry/param_derivation.h"

namespace {

using namespace quenlor;

// Pins the numbers that slider and check-box values turn into before filtering. A default slider
// set goes through the derivation once as it stands, then with one slider changed at a time, so
// each result can be traced to its slider. The chroma curve is built into a caller's table and
// sampled at chosen distances on both sides of its zero entry. Expected values are literals, so a
// change to a formula has to be matched here.
std::array<int, kTrackCount> default_tracks() { return {3, 10, 10, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10}; }

TEST(FilterParams, Defaults) {
    const auto t = default_tracks();
    const int c[kCheckCount] = {};
    const FilterParams p = derive_filter_params(t.data(), c);
    EXPECT_EQ(p.radius, 3);
    EXPECT_EQ(p.anime_mode, 0);
    EXPECT_EQ(p.interpolate_411, 0);
    EXPECT_EQ(p.ringing_enabled, 0);
    EXPECT_EQ(p.ring_level, 380.0f);
    EXPECT_EQ(p.base_threshold_y, 151.0f);
    // The lower levels are fractions of the first, and the fractions depend on the slider: 101 *
    // 0.8 = 80.8 and 101 * 0.6 = 60.6 here, but 0.9 and 0.8 of it at slider 0, and 0.7 and 0.4 at
    // slider 20.
    EXPECT_EQ(p.level_threshold_y[0], 101.0f);
    EXPECT_EQ(p.level_threshold_y[1], 80.80000305f);
    EXPECT_EQ(p.level_threshold_y[2], 60.59999847f);
    EXPECT_EQ(p.lowband_threshold_y, 20);
    EXPECT_EQ(p.lowband_threshold_c, 10);
    EXPECT_EQ(p.gain_y, 4.0f);
    EXPECT_EQ(p.gain_cb, 4.0f);
    EXPECT_EQ(p.gain_cr, 4.0f);
    EXPECT_EQ(p.residual_gain_y, 1.0f);
    EXPECT_EQ(p.offset_y, 0.5f);
    EXPECT_EQ(p.hue_sin, 0.0f);
    EXPECT_EQ(p.hue_cos, 1.0f);
    const RingingBand band = derive_ringing_band(t.data());
    EXPECT_EQ(band.lower, 420);
    EXPECT_EQ(band.upper, 540);
    EXPECT_EQ(band.smooth, 160);
}

TEST(FilterParams, TellingSliderValues) {
    const int c[kCheckCount] = {};
    // Starts from fresh defaults on each call, so changes do not add up between cases.
    auto with = [&](int index, int value) {
        auto t = default_tracks();
        t[index] = value;
        return derive_filter_params(t.data(), c);
    };
    const FilterParams k0 = with(kTrackKtly, 0);
    EXPECT_EQ(k0.base_threshold_y, 1.0f);
    EXPECT_FLOAT_EQ(k0.level_threshold_y[0], 1.0f);
    EXPECT_FLOAT_EQ(k0.level_threshold_y[1], 0.9f);
    EXPECT_FLOAT_EQ(k0.level_threshold_y[2], 0.8f);
    EXPECT_EQ(k0.lowband_threshold_y, 0);
    const FilterParams k20 = with(kTrackKtly, 20);
    // Together with 1 at slider 0 and 151 at 10, this fixes the base threshold at 15 per step plus
    // 1.
    EXPECT_EQ(k20.base_threshold_y, 301.0f);
    EXPECT_EQ(k20.level_threshold_y[0], 201.0f);
    EXPECT_FLOAT_EQ(k20.level_threshold_y[1], 140.7f);
    EXPECT_FLOAT_EQ(k20.level_threshold_y[2], 80.4f);
    EXPECT_EQ(k20.lowband_threshold_y, 40);
    const FilterParams hue = with(kTrackHue, 50);
    // These are the sine and cosine of 50 / 180 = 0.27778 radian, so the slider value is not an
    // angle in degrees.
    EXPECT_NEAR(hue.hue_sin, 0.274219, 1e-6);
    EXPECT_NEAR(hue.hue_cos, 0.961667, 1e-6);
    const FilterParams gain = with(kTrackGainY, -50);
    // The gain is 4 + value / 50, so -50 gives 3; the residual gain is a quarter of that, 0.75.
    EXPECT_EQ(gain.gain_y, 3.0f);
    EXPECT_EQ(gain.residual_gain_y, 0.75f);
    // 16 per step plus the constant half: -50 * 16 + 0.5 = -799.5.
    EXPECT_EQ(with(kTrackOfsY, -50).offset_y, -799.5f);
    EXPECT_EQ(with(kTrackGainCb, 100).gain_cb, 6.0f);
    EXPECT_EQ(with(kTrackGainCr, -100).gain_cr, 2.0f);
    EXPECT_EQ(with(kTrackRingLv, 20).ring_level, 760.0f);
}

TEST(FilterParams, CheckBoxCountsOnlyWhenExactlyOne) {
    const auto t = default_tracks();
    // 2 and -1 are there because a plain truth test would accept them; the derivation must treat
    // them as off.
    for (int value : {0, 2, -1, 1}) {
        int c[kCheckCount];
        for (int& v : c) v = value;
        const FilterParams p = derive_filter_params(t.data(), c);
        const int expected = value == 1 ? 1 : 0;
        EXPECT_EQ(p.anime_mode, expected) << value;
        EXPECT_EQ(p.interpolate_411, expected) << value;
        EXPECT_EQ(p.ringing_enabled, expected) << value;
    }
}

TEST(ChromaCurve, TellingValues) {
    struct Row { int j, minus30, zero, plus30; };
    // All three settings meet at 2046 and stay there for larger inputs. Below it a positive
    // setting lifts small values and a negative one lowers them: 100 becomes 201 or 27.
    const Row rows[] = {{1, 0, 1, 6},          {2, 0, 2, 10},         {10, 1, 10, 34},      {100, 27, 100, 201},
                        {1000, 736, 1000, 1180}, {2000, 1980, 2000, 2011}, {2046, 2046, 2046, 2046},
                        {2047, 2046, 2046, 2046}, {4094, 2046, 2046, 2046}};
    for (int g : {-30, 0, 30}) {
        // 0x5555 is 21845, far outside the curve's ±2046, so an entry that was not written cannot
        // pass for a result.
        std::vector<std::int16_t> curve(kChromaCurveEntries, 0x5555);
        build_chroma_curve(g, curve.data());
        EXPECT_EQ(curve[kChromaCurveZero], 0);
        for (const Row& r : rows) {
            const int want = g == -30 ? r.minus30 : g == 0 ? r.zero : r.plus30;
            EXPECT_EQ(curve[kChromaCurveZero + r.j], want) << "g " << g << " j " << r.j;
            // The curve is odd about its zero entry, so the negative side must mirror the positive
            // one exactly.
            EXPECT_EQ(curve[kChromaCurveZero - r.j], -want) << "g " << g << " j " << -r.j;
        }
        // Entries 0, 8190 and 8191 lie outside the curve and are left alone.
        EXPECT_EQ(curve[0], 0x5555);
        EXPECT_EQ(curve[8190], 0x5555);
        EXPECT_EQ(curve[8191], 0x5555);
    }
}

TEST(ChromaCurve, IdentityAtZeroUpTo2046) {
    std::vector<std::int16_t> curve(kChromaCurveEntries);
    build_chroma_curve(0, curve.data());
    // Stops at 2046 because the curve is flat beyond it, even at setting 0.
    for (int v = -2046; v <= 2046; ++v) ASSERT_EQ(curve[kChromaCurveZero + v], v);
}

}  // namespace
