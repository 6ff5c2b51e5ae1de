// Cross-colour reduction: chroma averaged down the field where luma and chroma agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "prefilter/cross_colour.h"
#include "support/kernel_check.h"

namespace {

using quenlor::reduce_cross_colour;

// The buffers are 8 columns wider and 2 rows taller than the picture, so a write past the right or
// bottom edge lands in memory the test can inspect.
constexpr int kW = 32, kH = 16, kStride = 40, kRows = kH + 2;
// fill_random stays within 400..1600 for luma at the widest spread used here, so a source pixel
// copied outside the picture can't pass for this marker's 4660.
const PIXEL_YC kMarker = {0x1234, -0x1234, 0x0BAD};

struct Pictures {
    std::vector<PIXEL_YC> src = std::vector<PIXEL_YC>(kStride * kRows, PIXEL_YC{0, 0, 0});
    std::vector<PIXEL_YC> dst = std::vector<PIXEL_YC>(kStride * kRows, kMarker);
    PIXEL_YC& s(int x, int y) { return src[y * kStride + x]; }
    const PIXEL_YC& d(int x, int y) const { return dst[y * kStride + x]; }
    void run(int cce_cl) { reduce_cross_colour({src.data(), kW, kH, kStride}, {dst.data(), kW, kH, kStride}, cce_cl); }

    // Neighbouring values within `spread`; with large spreads many tests fail.
    void fill_random(std::uint32_t seed, int spread) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> v(-spread, spread);
        // The margins get random values as well, not just the kW x kH picture.
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kStride; ++x)
                s(x, y) = {std::int16_t(1000 + v(rng)), std::int16_t(-300 + v(rng)), std::int16_t(200 + v(rng))};
    }
    bool only_inside_written() const {
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kStride; ++x) {
                if (x < kW && y < kH) continue;
                const PIXEL_YC& p = d(x, y);
                if (p.y != kMarker.y || p.cb != kMarker.cb || p.cr != kMarker.cr) return false;
            }
        return true;
    }
};

using quenlor::testing::same_bits;

TEST(CrossColour, SliderZeroCopies) {
    Pictures p;
    // Spread 3 keeps values at most 6 apart, far below the t = 700 of run(10), so agreement in
    // luma and chroma can't be what prevents averaging here.
    p.fill_random(1, 3);
    p.run(0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_TRUE(same_bits(p.d(x, y), p.s(x, y))) << x << "," << y;
    EXPECT_TRUE(p.only_inside_written());
}

TEST(CrossColour, EdgeRowsCopiedLumaKeptOnlyInsideWritten) {
    Pictures p;
    // Spread 600 puts two values of a component at most 1200 apart.
    p.fill_random(2, 600);
    p.run(20);  // t = 1400: most pixels pass
    int averaged = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Lines of the same field are two apart, so rows 0, 1, 14 and 15 each lack a neighbour
            // above or below.
            const bool edge_row = y < 2 || y >= kH - 2;
            if (edge_row) {
                ASSERT_TRUE(same_bits(p.d(x, y), p.s(x, y))) << x << "," << y;
            }
            ASSERT_EQ(p.d(x, y).y, p.s(x, y).y) << x << "," << y;
            averaged += p.d(x, y).cb != p.s(x, y).cb;
        }
    // Rows 2 to 13 hold 384 pixels and more than 192 must change. Not all need to, since an
    // average can round back to the old cb.
    EXPECT_GT(averaged, kW * (kH - 4) / 2);
    EXPECT_TRUE(p.only_inside_written());
}

// One pixel c at (7, 6) with u at (7, 4) and n at (7, 8); everything else 0, t = 700.
TEST(CrossColour, PixelCases) {
    struct Case {
        const char* name;
        PIXEL_YC u, c, n, want;
    };
    // The averaged results fit (u + 2c + n) / 4 rounded down, not toward zero: 43 / 4 gives 10,
    // -43 / 4 gives -11, and (100 + 20 + 30) / 4 gives 37.
    const Case cases[] = {
        {"worked example", {0, 11, 0}, {0, 10, 0}, {0, 12, 0}, {0, 10, 0}},
        {"worked example, negative", {0, -11, 0}, {0, -10, 0}, {0, -12, 0}, {0, -11, 0}},
        {"luma within t", {699, 30, 30}, {0, 10, 10}, {-699, 30, 30}, {0, 20, 20}},
        {"luma exactly t away fails", {700, 30, 30}, {0, 10, 10}, {0, 30, 30}, {0, 10, 10}},
        {"luma exactly t away below fails", {0, 30, 30}, {0, 10, 10}, {-700, 30, 30}, {0, 10, 10}},
        {"cb exactly t away kept, cr averaged", {5, 710, 100}, {0, 10, 10}, {-5, 12, 30}, {0, 10, 37}},
        {"cr t + 1 away kept, cb averaged", {5, 100, 10}, {0, 10, 10}, {-5, 30, -691}, {0, 37, 10}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh, zeroed source for each case keeps the previous case's pixels out.
        Pictures p;
        p.s(7, 4) = k.u;
        p.s(7, 6) = k.c;
        p.s(7, 8) = k.n;
        p.run(10);
        const PIXEL_YC& got = p.d(7, 6);
        EXPECT_EQ(got.y, k.want.y);
        EXPECT_EQ(got.cb, k.want.cb);
        EXPECT_EQ(got.cr, k.want.cr);
    }
}

}  // namespace
