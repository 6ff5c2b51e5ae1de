// Ringing reduction: the 9-tap tables and the row filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "prefilter/ringing.h"
#include "support/kernel_check.h"

namespace {

using namespace quenlor;

// A picture of w x h in a host allocation with spare columns and rows, random everywhere.
struct Picture {
    int w, h, stride;
    std::vector<PIXEL_YC> px;

    Picture(int w_, int h_, std::uint32_t seed, int lo = 0, int hi = 4096)
        : w(w_), h(h_), stride(w_ + 8), px(std::size_t(stride) * (h_ + 1)) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> luma(lo, hi), chroma(-2048, 2048);
        for (PIXEL_YC& p : px) p = {std::int16_t(luma(rng)), std::int16_t(chroma(rng)), std::int16_t(chroma(rng))};
    }
    PIXEL_YC& at(int x, int y) { return px[std::size_t(y) * stride + x]; }
    PictureView view() { return {px.data(), w, h, stride}; }
};

// Empty when the pictures agree bit for bit, otherwise where they first differ.
std::string pixel_difference(const std::vector<PIXEL_YC>& a, const std::vector<PIXEL_YC>& b) {
    return quenlor::testing::first_difference(a.data(), b.data(), int(a.size()));
}

TEST(Ringing, DefaultTables) {
    RingingTables t{};
    build_ringing_tables(t, 420, 540, 160);
    const double lowpass[5] = {0.509971, 0.104343, 0.079931, 0.046860, 0.013880};
    const double bandpass[5] = {0.087356, -0.037409, -0.069029, 0.110501, -0.047741};
    for (int n = 0; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(t.lowpass[4 + n], lowpass[n], 1e-6);
        EXPECT_NEAR(t.bandpass[4 + n], bandpass[n], 1e-6);
        EXPECT_EQ(t.lowpass[4 + n], t.lowpass[4 - n]);
        EXPECT_EQ(t.bandpass[4 + n], t.bandpass[4 - n]);
    }
}

// "RingFw" at -6: equal cutoffs leave only the single-precision rounding of T(lower) in the
// band-pass, so a positive luma is lowered by one where the response is positive.
TEST(Ringing, EqualCutoffsLeaveOnlyRounding) {
    RingingTables t{};
    build_ringing_tables(t, 480, 480, 100);
    bool any_nonzero = false;
    for (float tap : t.bandpass) {
        EXPECT_LT(std::fabs(tap), 3e-8f);
        any_nonzero |= tap != 0.0f;
    }
    EXPECT_TRUE(any_nonzero);

    Picture pic(32, 4, 3, 1, 4096);
    const auto before = pic.px;
    RingingRows rows;
    reduce_ringing(pic.view(), 380.0f, t, rows);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const int d = before[i].y - pic.px[i].y;
        ASSERT_TRUE(d == 0 || d == 1) << i;
    }
}

TEST(Ringing, AllZeroTablesLeaveThePicture) {
    const RingingTables zero{};
    Picture pic(48, 16, 4, -32768, 32767);
    const auto before = pic.px;
    RingingRows rows;
    reduce_ringing(pic.view(), 0.0f, zero, rows);
    EXPECT_EQ(pixel_difference(pic.px, before), "");
}

TEST(Ringing, EndsChromaAndOutsideUnchanged) {
    RingingTables t{};
    build_ringing_tables(t, 420, 540, 160);
    Picture pic(48, 16, 5);
    const auto before = pic.px;
    RingingRows rows;
    reduce_ringing(pic.view(), 0.0f, t, rows);
    int changed = 0;
    for (int y = 0; y <= pic.h; ++y)
        for (int x = 0; x < pic.stride; ++x) {
            const PIXEL_YC& b = before[std::size_t(y) * pic.stride + x];
            const PIXEL_YC& a = pic.at(x, y);
            ASSERT_EQ(a.cb, b.cb);
            ASSERT_EQ(a.cr, b.cr);
            const bool filtered = y < pic.h && x >= 4 && x < pic.w - 4;
            if (filtered)
                changed += a.y != b.y;
            else
                ASSERT_EQ(a.y, b.y) << x << "," << y;
        }
    EXPECT_GT(changed, 0);
}

// A ripple of period three pixels lies in the default band and is roughly halved; the
// band-pass response there is about 0.46.
TEST(Ringing, DefaultTablesDampARipple) {
    RingingTables t{};
    build_ringing_tables(t, 420, 540, 160);
    Picture pic(48, 1, 6);
    const int ripple[3] = {40, -20, -20};
    for (int x = 0; x < pic.w; ++x) pic.at(x, 0).y = static_cast<std::int16_t>(1000 + ripple[x % 3]);
    RingingRows rows;
    reduce_ringing(pic.view(), 380.0f, t, rows);
    for (int x = 4; x < pic.w - 4; ++x) {
        const int before = ripple[x % 3], after = pic.at(x, 0).y - 1000;
        EXPECT_NEAR(after, before * (1.0 - 0.4625), 1.5) << x;
    }
}

// Hand-made tables make the two steps visible on a row of constant luma v: the low pass
// halves the centre pixel, so d = v / 2, and the band-pass takes one tap of the masked copy
// one pixel to the right, so new = v - tap * y[i + 1], where y is v or, at an edge, v / 2.
// Pixel w - 5 sees an end pixel, whose masked value is always v.
TEST(Ringing, EdgeMaskTruncationAndWrap) {
    struct Case {
        int v;
        float tap, level;
        int inner, last;  // new luma of pixels 4 .. w - 6 and of pixel w - 5
    };
    const Case cases[] = {
        {202, 0.25f, 101.0f, 151, 151},       // |d| equal to the level is no edge: 151.5 -> 151
        {202, 0.25f, 100.99f, 176, 151},      // an edge: 202 - 25.25 -> 176
        {-202, 0.25f, 101.0f, -151, -151},    // truncation toward zero: -151.5 -> -151
        {8, 0.25f, 0.0f, 7, 6},               // level 0: any deviation is an edge
        {0, 0.25f, 0.0f, 0, 0},               // no deviation at all
        {30000, -0.25f, 1e6f, -28036, -28036},  // 37500 keeps its low 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        SCOPED_TRACE(c.level);
        RingingTables t{};
        t.lowpass[4] = 0.5f;
        t.bandpass[5] = c.tap;
        Picture pic(16, 1, 7);
        for (int x = 0; x < pic.w; ++x) pic.at(x, 0).y = static_cast<std::int16_t>(c.v);
        RingingRows rows;
        reduce_ringing(pic.view(), c.level, t, rows);
        for (int x = 0; x < pic.w; ++x) {
            const int want = x < 4 || x > pic.w - 5 ? c.v : x == pic.w - 5 ? c.last : c.inner;
            EXPECT_EQ(pic.at(x, 0).y, want) << "pixel " << x;
        }
    }
}

}  // namespace
