// Low-band temporal filter and colour adjustment: every form of the filter against the portable
// one on random slot images, and the behaviour of each form on small hand-made windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "common/layout.h"
#include "lowband/lowband_colour.h"
#include "support/kernel_check.h"

namespace {

using quenlor::AnalysisSlot;
using quenlor::LowbandColourParams;

using quenlor::LowbandKernels;
using quenlor::LowbandFilterFn;
using quenlor::testing::is_sentinel;

constexpr std::size_t kImagePixels = std::size_t(quenlor::kImageRows) * quenlor::kImageStride;

// Each distinct form of the filter that runs here, portable first.
std::vector<LowbandFilterFn> lowband_forms() {
    std::vector<LowbandFilterFn> forms;
    for (quenlor::InstructionSet isa : quenlor::testing::runnable_instruction_sets()) {
        LowbandKernels k;
        quenlor::init_lowband_kernels(k, isa);
        if (forms.empty() || forms.back() != k.filter) forms.push_back(k.filter);
    }
    return forms;
}

// Ten slots with images of exactly the allocated size, so that a read past an image shows
// under the address sanitizer.
struct Slots {
    std::vector<std::vector<PIXEL_YC>> lowband, residual;
    AnalysisSlot slot[quenlor::kSlotCount];
    Slots() : lowband(quenlor::kSlotCount), residual(quenlor::kSlotCount) {
        for (int s = 0; s < quenlor::kSlotCount; ++s) {
            lowband[s].assign(kImagePixels, PIXEL_YC{});
            residual[s].assign(kImagePixels, PIXEL_YC{});
            slot[s] = {lowband[s].data(), residual[s].data(), nullptr};
        }
    }
};

Slots& shared_slots() {
    static Slots slots;
    return slots;
}

// A host scratch picture of max_w x max_h pixels, allocated exactly and filled with a guard
// value; the filter may write only its top-left w x h.
struct Picture {
    int w, h, max_w, max_h;
    std::vector<PIXEL_YC> pixels;
    Picture(int w_, int h_, int max_w_, int max_h_)
        : w(w_),
          h(h_),
          max_w(max_w_),
          max_h(max_h_),
          pixels(std::size_t(max_w_) * max_h_, quenlor::testing::sentinel<PIXEL_YC>()) {}
    PIXEL_YC& at(int x, int row) { return pixels[std::size_t(row) * max_w + x]; }
    quenlor::PictureView view() { return {pixels.data(), w, h, max_w}; }
};

void run(LowbandFilterFn form, Picture& pic, int radius, int frame, int frame_n, const LowbandColourParams& params,
         const Slots& slots) {
    quenlor::lowband_colour_filter(LowbandKernels{form}, radius, frame, frame_n, pic.view(), params, slots.slot);
}

LowbandColourParams neutral(std::int16_t ty = 20, std::int16_t tc = 10) {
    return {ty, tc, 4.0f, 4.0f, 4.0f, 0.0f, 1.0f};
}

// ---------------------------------------------------------------------------------------
// SIMD against scalar.

// Per pixel and channel a base value (often at or near a 16-bit limit); each frame holds the
// base plus a small offset, so neighbours fall inside, exactly on and just outside c +- t, or
// an unrelated value.
void fill_random(Slots& slots, std::uint32_t seed, int w, int h) {
    std::mt19937 rng = quenlor::testing::test_rng(seed);
    std::uniform_int_distribution<int> any(-32768, 32767), pick(0, 15), offset(-45, 45);
    const int limits[] = {32767, -32768, 32766, -32767, 32740, -32740, 0, 1, -1};
    auto base_value = [&] {
        const int p = pick(rng);
        return p < 5 ? limits[std::uniform_int_distribution<int>(0, 8)(rng)] : any(rng);
    };
    auto frame_value = [&](int base) {
        const int p = pick(rng);
        if (p == 0) return any(rng);
        if (p == 1) return base;
        return std::clamp(base + offset(rng), -32768, 32767);
    };
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const std::size_t at = std::size_t(row) * quenlor::kImageStride + x;
            for (int band = 0; band < 2; ++band) {
                const int by = base_value(), bcb = base_value(), bcr = base_value();
                for (int s = 0; s < quenlor::kSlotCount; ++s) {
                    auto& img = band == 0 ? slots.lowband[s] : slots.residual[s];
                    img[at] = {static_cast<std::int16_t>(frame_value(by)), static_cast<std::int16_t>(frame_value(bcb)),
                               static_cast<std::int16_t>(frame_value(bcr))};
                }
            }
        }
}

struct Geometry {
    int w, h, max_w, max_h;
};

TEST(LowbandForms, MatchPortableFormBitForBit) {
    quenlor::testing::check_forms(
        quenlor::init_lowband_kernels, [](const LowbandKernels& k) { return k.filter; },
        [](LowbandFilterFn form, LowbandFilterFn portable) {
            Slots& slots = shared_slots();
            // The first fills the largest picture with no margin (reads and writes at its very last
            // pixel); the others leave guard areas right of and below w x h. Rows 336 bytes apart
            // start on 32-byte and on 16-byte boundaries in turn, 294 bytes apart on neither.
            const Geometry geometries[] = {{720, 480, 720, 480}, {16, 16, 40, 20}, {46, 32, 49, 33},
                                           {40, 6, 56, 7},       {17, 3, 19, 5}};
            struct Window {
                int frame, frame_n;
            };
            const Window windows[] = {{0, 100}, {1, 100}, {57, 100}, {98, 100}, {99, 100}, {0, 1}, {2, 3}};
            std::mt19937 rng = quenlor::testing::test_rng(7);
            std::uniform_int_distribution<int> slider(-100, 100), hue(-50, 50), ktly(0, 20), ktlc(0, 20);
            int case_no = 0;
            for (const Geometry& g : geometries) {
                fill_random(slots, 1000 + case_no, g.w, g.h);
                for (int radius = 1; radius <= 4; ++radius)
                    for (const Window& win : windows) {
                        ++case_no;
                        const double angle = hue(rng) * (1.0 / 180.0);
                        LowbandColourParams p{static_cast<std::int16_t>(2 * ktly(rng)),
                                              static_cast<std::int16_t>(ktlc(rng)),
                                              float((slider(rng) / 2 + 200) * 0.02),
                                              float((slider(rng) + 200) * 0.02),
                                              float((slider(rng) + 200) * 0.02),
                                              float(std::sin(angle)),
                                              float(std::cos(angle))};
                        // Now and then thresholds far beyond the sliders' range, where the bounds and
                        // the sums saturate.
                        if (case_no % 9 == 0) p.threshold_y = 32767;
                        if (case_no % 11 == 0) p.threshold_c = 30000;
                        Picture simd(g.w, g.h, g.max_w, g.max_h), scalar(g.w, g.h, g.max_w, g.max_h);
                        run(form, simd, radius, win.frame, win.frame_n, p, slots);
                        run(portable, scalar, radius, win.frame, win.frame_n, p, slots);
                        for (int row = 0; row < g.max_h; ++row)
                            for (int x = 0; x < g.max_w; ++x) {
                                const PIXEL_YC& a = simd.at(x, row);
                                const PIXEL_YC& b = scalar.at(x, row);
                                const bool inside = x < g.w && row < g.h;
                                if (quenlor::testing::same_bits(a, b) && (inside || is_sentinel(a))) continue;
                                ADD_FAILURE()
                                    << "w " << g.w << " h " << g.h << " max_w " << g.max_w << " max_h " << g.max_h
                                    << " radius " << radius << " frame " << win.frame << "/" << win.frame_n << " ty "
                                    << p.threshold_y << " tc " << p.threshold_c << " gains " << p.gain_y << " "
                                    << p.gain_cb << " " << p.gain_cr << " sin " << p.hue_sin << " cos " << p.hue_cos
                                    << " at (" << x << ", " << row << ")" << (inside ? "" : " outside w x h")
                                    << ": form " << a.y << " " << a.cb << " " << a.cr << " portable " << b.y << " "
                                    << b.cb << " " << b.cr;
                                return;
                            }
                    }
            }
        });
}

// ---------------------------------------------------------------------------------------
// Behaviour, checked on both forms.

class Lowband : public ::testing::TestWithParam<LowbandFilterFn> {
protected:
    static constexpr int kW = 16, kH = 16;
    Slots& slots = shared_slots();

    void SetUp() override {
        for (int s = 0; s < quenlor::kSlotCount; ++s) {
            fill(s, {}, false);
            fill(s, {}, true);
        }
    }
    // Every pixel of w x h of one slot image set to v.
    void fill(int slot, PIXEL_YC v, bool residual) {
        auto& img = residual ? slots.residual[slot] : slots.lowband[slot];
        for (int row = 0; row < kH; ++row)
            std::fill_n(img.begin() + std::ptrdiff_t(row) * quenlor::kImageStride, kW, v);
    }
    void luma(int slot, int y) { fill(slot, {static_cast<std::int16_t>(y), 0, 0}, false); }

    // Runs the filter and returns ycp_temp's pixel, after checking that all w x h agree.
    PIXEL_YC result(int radius, int frame, int frame_n, const LowbandColourParams& p) {
        Picture pic(kW, kH, kW + 3, kH + 2);
        run(GetParam(), pic, radius, frame, frame_n, p, slots);
        const PIXEL_YC first = pic.at(0, 0);
        for (int row = 0; row < kH; ++row)
            for (int x = 0; x < kW; ++x)
                if (!quenlor::testing::same_bits(pic.at(x, row), first))
                    ADD_FAILURE() << "pixel (" << x << ", " << row << ") differs";
        return first;
    }
};

// Luma of one window: radius 1 around frame 5 of 10 (slots 4, 5, 6), or a clip edge.
TEST_P(Lowband, LumaThresholdTest) {
    struct Case {
        const char* what;
        int frame, frame_n, before, current, after;
        std::int16_t t;
        float gain;
        int expected;
    };
    const Case cases[] = {
        {"worked example: 105 admitted, 130 rejected", 5, 10, 105, 100, 130, 20, 4.0f, 407},
        {"threshold 0 admits nothing", 5, 10, 101, 100, 101, 0, 4.0f, 400},
        {"threshold 2 admits both", 5, 10, 101, 100, 101, 2, 4.0f, 402},
        {"neighbours at c + t rejected", 5, 10, 120, 100, 120, 20, 4.0f, 400},
        {"neighbours at c - t rejected", 5, 10, 80, 100, 80, 20, 4.0f, 400},
        {"just inside c + t admitted", 5, 10, 120, 100, 120, 21, 4.0f, 440},
        {"c = 32767 rejects an equal neighbour", 5, 10, 32767, 32767, 32767, 20, 2.0f, 32767},
        {"c = 32767 admits a neighbour below it; sum saturates", 5, 10, 32766, 32767, 32766, 20, 2.0f, 16384},
        {"c = -32768 rejects an equal neighbour", 5, 10, -32768, -32768, -32768, 20, 2.0f, -32768},
        {"first frame: current stands in for r - 1", 0, 10, 0, 100, 110, 20, 4.0f, 410},
        {"last frame: current stands in for r + 1", 9, 10, 110, 100, 0, 20, 4.0f, 410},
        // 3 x R(3) x 3.5 falls just below 3.5: the estimate, not an exact division.
        {"reciprocal estimate", 5, 10, 1, 1, 100, 1, 3.5f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int r = c.frame;
        luma(r, c.current);
        luma((r + 9) % 10, c.before);
        luma((r + 1) % 10, c.after);
        LowbandColourParams p = neutral(c.t);
        p.gain_y = c.gain;
        EXPECT_EQ(result(1, r, c.frame_n, p).y, c.expected);
    }
}

// Which slots a window reads: frames are found in slot (frame mod 10), and neighbours outside
// the clip are the current frame again. Slots that must not be read hold values that would be
// admitted.
TEST_P(Lowband, WindowSlots) {
    for (int s = 0; s < quenlor::kSlotCount; ++s) luma(s, 95);
    // Radius 2 around frame 1 of a 3-frame clip: frames 0, 1, 2, and frame 1 twice more.
    luma(0, 110);
    luma(1, 100);
    luma(2, 104);
    EXPECT_EQ(result(2, 1, 3, neutral()).y, 409);  // 614 x R(6) x 4
    // Radius 4 around frame 23: frames 19 .. 27 in slots 9, 0 .. 7; slot 8 unused.
    for (int s = 0; s < quenlor::kSlotCount; ++s) luma(s, 100 + s);
    luma(3, 100);
    luma(8, 90);
    // 200 + 102 + 104 + 101 + 105 + 100 + 106 + 109 + 107 = 1034, count 10.
    EXPECT_EQ(result(4, 23, 40, neutral()).y, 414);
}

TEST_P(Lowband, GainsAndHue) {
    struct Case {
        const char* what;
        float gy, gcb, gcr, sin, cos;
        PIXEL_YC lowband, expected;
    };
    const float s50 = float(std::sin(50.0 / 180.0)), c50 = float(std::cos(50.0 / 180.0));
    const Case cases[] = {
        {"hue 0, gains 4 only scale", 4, 4, 4, 0, 1, {100, 200, -300}, {400, 800, -1200}},
        {"each channel its own gain", 3, 5, 2, 0, 1, {100, 200, -300}, {300, 1000, -600}},
        // cb' = 4000 cos, cr' = 4000 sin with cos 0.961667, sin 0.274219.
        {"hue turns cb towards cr", 4, 4, 4, s50, c50, {0, 1000, 0}, {0, 3847, 1097}},
        {"hue turns cr away from cb", 4, 4, 4, s50, c50, {0, 0, 1000}, {0, -1097, 3847}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int s = 0; s < quenlor::kSlotCount; ++s) fill(s, c.lowband, false);
        // Thresholds of 0: the mean is the current value itself (R(2) = 0.5 is exact).
        const PIXEL_YC got = result(1, 5, 10, {0, 0, c.gy, c.gcb, c.gcr, c.sin, c.cos});
        EXPECT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.cb, c.expected.cb);
        EXPECT_EQ(got.cr, c.expected.cr);
    }
}

// The residual adds its chroma with saturation and leaves the luma alone.
TEST_P(Lowband, ResidualPass) {
    for (int s = 0; s < quenlor::kSlotCount; ++s) {
        fill(s, {100, 6000, -6000}, false);
        fill(s, {30000, 10, -20}, true);
    }
    PIXEL_YC got = result(1, 5, 10, neutral(0, 0));
    EXPECT_EQ(got.y, 400);
    EXPECT_EQ(got.cb, 24040);
    EXPECT_EQ(got.cr, -24080);
    for (int s = 0; s < quenlor::kSlotCount; ++s) fill(s, {-30000, 6000, -6000}, true);
    got = result(1, 5, 10, neutral(0, 0));
    EXPECT_EQ(got.y, 400);
    EXPECT_EQ(got.cb, 32767);   // 24000 + 24000
    EXPECT_EQ(got.cr, -32768);  // -24000 - 24000
}

INSTANTIATE_TEST_SUITE_P(Forms, Lowband, ::testing::ValuesIn(lowband_forms()),
                         [](const auto& info) { return "Form" + std::to_string(info.index); });

}  // namespace
