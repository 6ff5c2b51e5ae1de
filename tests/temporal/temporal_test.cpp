// Temporal filter: every form against the portable one, window gathering, weights at the
// threshold, the anime estimate step and the coverage of the result plane.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/layout.h"
#include "common/reciprocal.h"
#include "support/kernel_check.h"
#include "temporal/temporal_filter.h"
#include "temporal/temporal_kernels.h"

namespace {

using namespace quenlor;

using GuardedFloats = quenlor::testing::GuardedBuffer<float>;
using quenlor::testing::for_each_table;
using quenlor::testing::is_sentinel;

// The fastest table here, and the portable one.
TemporalKernels temporal_kernels(InstructionSet isa = select_processor_support().isa) {
    TemporalKernels k;
    init_temporal_kernels(k, isa);
    return k;
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Values spread across the thresholds: around zero (for the anime step), at exactly +-t/2,
// quantised so that c +- t is often exact, and large extremes.
float draw_centre(std::mt19937& rng, float t) {
    std::uniform_int_distribution<int> kind(0, 5);
    switch (kind(rng)) {
        case 0:
            return std::uniform_real_distribution<float>(-3 * t, 3 * t)(rng);
        case 1:
            return std::uniform_int_distribution<int>(-32768, 32768)(rng) / 16.0f;
        case 2:
            return (rng() & 1 ? 0.5f : -0.5f) * t;
        case 3:
            return rng() & 1 ? 0.0f : -0.0f;
        case 4:
            return std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng);
        default:
            return std::uniform_real_distribution<float>(-t / 2, t / 2)(rng);
    }
}

float draw_neighbour(std::mt19937& rng, float c, float t) {
    std::uniform_int_distribution<int> kind(0, 10);
    switch (kind(rng)) {
        case 0:
            return c;
        case 1:
            return c + t;
        case 2:
            return c - t;
        case 3:
            return std::nextafter(c + t, c);
        case 4:
            return std::nextafter(c - t, c);
        case 5:
            return c + std::uniform_real_distribution<float>(-t, t)(rng);
        case 6:
            return c + std::uniform_real_distribution<float>(-4 * t, 4 * t)(rng);
        case 7:
            return std::uniform_real_distribution<float>(-3 * t, 3 * t)(rng);
        case 8:
            return (rng() & 1 ? 0.5f : -0.5f) * t;
        case 9:
            return std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng);
        default:
            return c + std::uniform_real_distribution<float>(-t / 64, t / 64)(rng);
    }
}

// A full-size window: planes 0..7 stand for the neighbours, plane 8 for the current frame.
struct RandomWindow {
    std::vector<std::unique_ptr<GuardedFloats>> planes;

    RandomWindow(std::uint32_t seed, float t) {
        std::mt19937 rng = quenlor::testing::test_rng(seed);
        for (int k = 0; k < 9; ++k) planes.push_back(std::make_unique<GuardedFloats>(kPlaneFloats));
        GuardedFloats& cur = *planes[8];
        for (std::size_t i = 0; i < kPlaneFloats; ++i) {
            cur[i] = draw_centre(rng, t);
            for (int k = 0; k < 8; ++k) (*planes[k])[i] = draw_neighbour(rng, cur[i], t);
        }
    }

    // Form N reads entries 0 .. 2N - 1 as neighbours and entry 2N as the current frame.
    WindowPlanes window(int n) const {
        WindowPlanes wp{};
        for (int e = 0; e < 2 * n; ++e) wp.plane[e] = planes[e]->data();
        wp.plane[2 * n] = planes[8]->data();
        wp.count = 2 * n + 1;
        return wp;
    }
};

struct Region {
    int row_begin, row_end, pos_begin, pos_end;
    bool contains(int row, int pos) const {
        return row >= row_begin && row < row_end && pos >= pos_begin && pos < pos_end;
    }
};

// Compares a form's output with the portable form's inside the region and checks that neither
// wrote outside it. Reports the first mismatch with its inputs.
void expect_same_region(const char* kernel, int n, float t, const Region& region, const WindowPlanes& wp,
                        const GuardedFloats& simd, const GuardedFloats& scalar) {
    SCOPED_TRACE(std::string(kernel) + " radius " + std::to_string(n) + " t " + std::to_string(t));
    ASSERT_EQ(simd.broken_guard(), "");
    ASSERT_EQ(scalar.broken_guard(), "");
    for (int row = 0; row < kPlaneRows; ++row)
        for (int pos = 0; pos < kPlaneStride; ++pos) {
            const std::size_t off = std::size_t(row) * kPlaneStride + pos;
            const float a = simd.data()[off], b = scalar.data()[off];
            if (!region.contains(row, pos)) {
                ASSERT_TRUE(is_sentinel(a))
                    << "the form wrote outside its region at row " << row << " position " << pos;
                ASSERT_TRUE(is_sentinel(b))
                    << "the portable form wrote outside its region at row " << row << " position " << pos;
                continue;
            }
            if (bits(a) != bits(b)) {
                std::string inputs;
                for (int e = 0; e <= 2 * n; ++e) {
                    char buf[48];
                    std::snprintf(buf, sizeof buf, " [%d]=%.9g", e, wp.plane[e][off]);
                    inputs += buf;
                }
                FAIL() << "row " << row << " position " << pos << ": form " << a << " (0x" << std::hex << bits(a)
                       << ") portable " << b << " (0x" << bits(b) << std::dec << "); inputs" << inputs;
            }
        }
}

template <int N>
void compare_forms(const TemporalForms& form, const TemporalForms& portable, const RandomWindow& window, float t) {
    const WindowPlanes wp = window.window(N);
    GuardedFloats simd(kPlaneFloats), scalar(kPlaneFloats);
    GuardedFloats run_simd(kBasePositions), run_scalar(kBasePositions);

    form.base_low(kPlaneRows, simd.data(), wp, t, run_simd.data());
    portable.base_low(kPlaneRows, scalar.data(), wp, t, run_scalar.data());
    expect_same_region("temporal_mean_base_low", N, t, {0, kPlaneRows / 2, 0, kBasePositions}, wp, simd, scalar);
    ASSERT_EQ(run_simd.broken_guard(), "");
    ASSERT_EQ(run_scalar.broken_guard(), "");
    for (int j = 0; j < kBasePositions; ++j) {
        // The running row ends holding the last row's output.
        ASSERT_EQ(bits(run_simd[j]), bits(run_scalar[j])) << "running row position " << j;
        ASSERT_EQ(bits(run_simd[j]), bits(simd[std::size_t(kPlaneRows / 2 - 1) * kPlaneStride + j]));
    }

    simd.clear();
    scalar.clear();
    form.base_high(kPlaneRows, simd.data(), wp, t);
    portable.base_high(kPlaneRows, scalar.data(), wp, t);
    expect_same_region("temporal_mean_base_high", N, t, {kPlaneRows / 2, kPlaneRows, 0, kBasePositions}, wp, simd,
                       scalar);

    for (int level = 1; level <= 3; ++level) {
        const Region region{0, kPlaneRows, kPlaneStride >> level, 2 * (kPlaneStride >> level)};
        simd.clear();
        scalar.clear();
        form.detail(kPlaneRows, simd.data(), wp, t, level);
        portable.detail(kPlaneRows, scalar.data(), wp, t, level);
        expect_same_region(("temporal_mean_detail level " + std::to_string(level)).c_str(), N, t, region, wp, simd,
                           scalar);

        simd.clear();
        scalar.clear();
        form.detail_anime(kPlaneRows, simd.data(), wp, t, level);
        portable.detail_anime(kPlaneRows, scalar.data(), wp, t, level);
        expect_same_region(("temporal_mean_detail_anime level " + std::to_string(level)).c_str(), N, t, region, wp,
                           simd, scalar);
    }

    // The five regions in one call, each with a threshold of its own.
    const float base_t = 1.5f * t, level_t[3] = {t, 0.75f * t, 0.5f * t};
    for (bool anime : {false, true}) {
        simd.clear();
        scalar.clear();
        (anime ? form.whole_anime : form.whole)(kPlaneRows, simd.data(), wp, base_t, level_t, run_simd.data());
        (anime ? portable.whole_anime : portable.whole)(kPlaneRows, scalar.data(), wp, base_t, level_t,
                                                        run_scalar.data());
        expect_same_region(anime ? "whole plane, anime" : "whole plane", N, t, {0, kPlaneRows, 0, kPlaneStride}, wp,
                           simd, scalar);
        for (int j = 0; j < kBasePositions; ++j)
            ASSERT_EQ(bits(run_simd[j]), bits(run_scalar[j])) << "running row position " << j;
    }

    // The pieces that may run at the same time give the portable whole plane value for value:
    // strips of the upper base band, each with a running row of its own, and row pieces, in an
    // order of their own.
    for (bool anime : {false, true}) {
        simd.clear();
        scalar.clear();
        (anime ? portable.whole_anime : portable.whole)(kPlaneRows, scalar.data(), wp, base_t, level_t,
                                                        run_scalar.data());
        for (int row = kPlaneRows - 32; row >= 0; row -= 32)
            (anime ? form.rows_anime : form.rows)(kPlaneRows, row, row + 32, simd.data(), wp, level_t);
        for (int j = kBasePositions - 16; j >= 0; j -= 16) {
            GuardedFloats own(kBasePositions);
            form.base_low_positions(kPlaneRows, j, j + 16, simd.data(), wp, base_t, own.data());
            ASSERT_EQ(own.broken_guard(), "");
        }
        expect_same_region(anime ? "pieces, anime" : "pieces", N, t, {0, kPlaneRows, 0, kPlaneStride}, wp, simd,
                           scalar);
    }
}

template <int N>
void compare_radius(const RandomWindow& window, float t) {
    quenlor::testing::check_forms(
        init_temporal_kernels, [](const TemporalKernels& k) { return k.forms[N - 1]; },
        [&](const TemporalForms& form, const TemporalForms& portable) { compare_forms<N>(form, portable, window, t); });
}

TEST(TemporalKernels, FormsMatchPortableForm) {
    // The smallest and largest thresholds the sliders give, the defaults, and an integer one
    // for which c +- t is often exact.
    const float thresholds[] = {0.8f, 60.59999847f, 101.0f, 151.0f, 301.0f};
    std::uint32_t seed = 1;
    for (float t : thresholds) {
        const RandomWindow window(seed++, t);
        compare_radius<1>(window, t);
        compare_radius<2>(window, t);
        compare_radius<3>(window, t);
        compare_radius<4>(window, t);
        if (HasFatalFailure()) return;
    }
}

// Small planes of a few rows for hand-computed cases.
struct SmallWindow {
    int rows;
    std::vector<std::unique_ptr<GuardedFloats>> planes;  // neighbours..., current last
    SmallWindow(int rows_, int count) : rows(rows_) {
        for (int k = 0; k < count; ++k)
            planes.push_back(std::make_unique<GuardedFloats>(std::size_t(rows_) * kPlaneStride));
    }
    GuardedFloats& current() { return *planes.back(); }
    WindowPlanes window() const {
        WindowPlanes wp{};
        for (std::size_t e = 0; e < planes.size(); ++e) wp.plane[e] = planes[e]->data();
        wp.count = static_cast<int>(planes.size());
        return wp;
    }
};

// Radius 1, t = 4: the weight is (4 - |x - c|)^2 inside the threshold and 0 at or beyond it.
// Each case gives the exact weighted sums, so the output is num * R(den) bit for bit.
TEST(TemporalKernels, RangeWeightAtThreshold) {
    struct Case {
        float c, before, after, num, den;
        bool estimate_is_c;  // pass 1 of the detail kernels lands exactly on c
    };
    const Case cases[] = {
        {10, 14, 6, 320, 32, true},                // both exactly t away: weight 0
        {10, 10, 14, 480, 48, true},               // equal weighs t^2, t away weighs 0
        {10, 16, 10, 480, 48, true},               // beyond t weighs 0, not a negative weight
        {10, 12, 5, 32 * 10 + 4 * 12, 36, false},  // 2 away weighs 4
        {-3, -3, -3, -192, 64, false},             // still picture
    };
    const float t = 4.0f;
    SmallWindow win(2, 3);
    for (std::size_t k = 0; k < std::size(cases); ++k)
        for (int row = 0; row < 2; ++row)
            for (int lane = 0; lane < 4; ++lane)
                for (int pos : {int(4 * k), 256 + int(4 * k)}) {
                    const std::size_t off = std::size_t(row) * kPlaneStride + pos + lane;
                    (*win.planes[0])[off] = cases[k].before;
                    (*win.planes[1])[off] = cases[k].after;
                    win.current()[off] = cases[k].c;
                }
    for_each_table(init_temporal_kernels, [&](const TemporalKernels& forms, KernelSet) {
        GuardedFloats base(2 * kPlaneStride), detail(2 * kPlaneStride), anime(2 * kPlaneStride);
        forms.forms[0].base_high(2, base.data(), win.window(), t);
        forms.forms[0].detail(2, detail.data(), win.window(), t, 1);
        forms.forms[0].detail_anime(2, anime.data(), win.window(), t, 1);
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            SCOPED_TRACE("case " + std::to_string(k));
            const float expected = cases[k].num * reciprocal_estimate(cases[k].den);
            EXPECT_EQ(bits(base[kPlaneStride + 4 * k]), bits(expected)) << base[kPlaneStride + 4 * k];
            if (cases[k].estimate_is_c) {
                EXPECT_EQ(bits(detail[256 + 4 * k]), bits(expected)) << detail[256 + 4 * k];
                EXPECT_EQ(bits(anime[256 + 4 * k]), bits(expected)) << anime[256 + 4 * k];
            }
        }
    });
}

// With every neighbour t or more away, the estimate is c * t * R(t) = c exactly for t = 4, so
// the anime step sees |m| against t/2 directly. A neighbour at -2.5 is beyond t of c = 2 but
// within t of 0, so the output shows whether m was cleared.
TEST(TemporalKernels, AnimeStepKeepsEstimateAtHalfThreshold) {
    const float t = 4.0f;
    const float just_below = std::nextafter(2.0f, 0.0f);
    struct Case {
        float c, before, after;
        bool cleared;
    };
    const Case cases[] = {
        {2.0f, -2.5f, 6.0f, false},  // |m| = t/2 exactly: m stays
        {-2.0f, 2.5f, -6.0f, false},
        {just_below, -2.5f, 6.0f, true},  // just below: m becomes 0
        {1.0f, 5.5f, -3.0f, true},
    };
    SmallWindow win(1, 3);
    for (std::size_t k = 0; k < std::size(cases); ++k)
        for (int lane = 0; lane < 4; ++lane) {
            const std::size_t off = 64 + 4 * k + lane;
            (*win.planes[0])[off] = cases[k].before;
            (*win.planes[1])[off] = cases[k].after;
            win.current()[off] = cases[k].c;
        }
    for_each_table(init_temporal_kernels, [&](const TemporalKernels& forms, KernelSet) {
        GuardedFloats standard(kPlaneStride), anime(kPlaneStride);
        forms.forms[0].detail(1, standard.data(), win.window(), t, 3);
        forms.forms[0].detail_anime(1, anime.data(), win.window(), t, 3);
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            SCOPED_TRACE("case " + std::to_string(k));
            const Case& cs = cases[k];
            const float alone = cs.c * 32.0f * reciprocal_estimate(32.0f);  // centre 2 t^2 only
            EXPECT_EQ(bits(standard[64 + 4 * k]), bits(alone));
            if (!cs.cleared) {
                EXPECT_EQ(bits(anime[64 + 4 * k]), bits(alone));
            } else {
                // Against m = 0 the neighbour x with |x| < t weighs (t - |x|)^2.
                const float x = std::fabs(cs.before) < t ? cs.before : cs.after;
                const float w = (t - std::fabs(x)) * (t - std::fabs(x));
                const float expected = (cs.c * 32.0f + w * x) / (32.0f + w);
                EXPECT_NEAR(anime[64 + 4 * k], expected, 1e-3f);
                EXPECT_GT(std::fabs(anime[64 + 4 * k] - cs.c), 0.1f);
            }
        }
    });
}

// Row 0 weighs its own value as the running term; later rows weigh the previous row's output.
TEST(TemporalKernels, BaseLowRunningRow) {
    const float t = 4.0f;
    SmallWindow win(4, 5);  // radius 2, rows 0 .. 1 are the base_low rows
    for (int e = 0; e < 4; ++e)
        for (int j = 0; j < 2 * kPlaneStride; ++j) (*win.planes[e])[j] = 1000.0f;  // beyond t
    for (int j = 0; j < kBasePositions; ++j) {
        win.current()[j] = 10.0f;
        win.current()[kPlaneStride + j] = j < 32 ? 14.0f : 11.0f;
    }
    for_each_table(init_temporal_kernels, [&](const TemporalKernels& forms, KernelSet) {
        GuardedFloats result(4 * kPlaneStride), running(kBasePositions);
        forms.forms[1].base_low(4, result.data(), win.window(), t, running.data());
        // Row 0: centre 4 t^2 and running term c weighing 2 t^2.
        const float row0 = (10.0f * 64.0f + 32.0f * 10.0f) * reciprocal_estimate(96.0f);
        for (int j = 0; j < kBasePositions; ++j) {
            SCOPED_TRACE("position " + std::to_string(j));
            EXPECT_EQ(bits(result[j]), bits(row0));
            const float out = result[kPlaneStride + j];
            if (j < 32) {
                EXPECT_EQ(out, 14.0f * 64.0f * reciprocal_estimate(64.0f));  // previous row t or more away
            } else {
                EXPECT_GT(out, row0);  // pulled toward the previous row's output
                EXPECT_LT(out, 10.9f);
            }
            EXPECT_EQ(bits(running[j]), bits(out));
            EXPECT_TRUE(is_sentinel(result[2 * kPlaneStride + j]));  // rows 2, 3 belong to base_high
        }
    });
}

TEST(TemporalFilter, GatherWindowPlanes) {
    struct Case {
        const char* name;
        int radius, frame;
        std::vector<int> held;  // frame numbers found in their slots
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"frame 0, radius 2", 2, 0, {0, 1, 2, 3}, {1, 1, 2, 2, 0}},
        {"last frame of 30, radius 1; slot 0 holds frame 20", 1, 29, {20, 27, 28, 29}, {28, 29, 29}},
        {"one-frame clip, radius 4", 4, 0, {0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"frame 0 of 2, radius 3", 3, 0, {0, 1}, {1, 1, 0, 0, 0, 0, 0}},
        {"slot 3 holds frame 13", 2, 5, {13, 4, 5, 6, 7}, {4, 6, 5, 7, 5}},
        {"middle, radius 4", 4, 12, {7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {11, 13, 10, 14, 9, 15, 8, 16, 12}},
    };
    float planes[kSlotCount][4];
    const float* slot_planes[kSlotCount];
    for (int s = 0; s < kSlotCount; ++s) slot_planes[s] = planes[s];
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::int32_t keys[kSlotCount];
        for (auto& k : keys) k = -1;
        for (int f : cs.held) keys[f % kSlotCount] = f;
        const WindowPlanes wp = gather_window_planes(cs.radius, cs.frame, slot_planes, keys);
        ASSERT_EQ(wp.count, int(cs.expected.size()));
        for (int e = 0; e < wp.count; ++e)
            EXPECT_EQ(wp.plane[e], slot_planes[cs.expected[e] % kSlotCount]) << "entry " << e;
    }
}

// Ten slot planes of a moving, noisy picture with their keys, and the driver's scratch.
struct SlotFixture {
    std::vector<std::unique_ptr<GuardedFloats>> planes;
    const float* slot_planes[kSlotCount];
    std::int32_t keys[kSlotCount];
    float level_threshold_y[3] = {101.0f, 80.80000305f, 60.59999847f};
    float base_threshold_y = 151.0f;
    GuardedFloats running{kColumnFloats};

    explicit SlotFixture(std::uint32_t seed) {
        std::mt19937 rng = quenlor::testing::test_rng(seed);
        for (int s = 0; s < kSlotCount; ++s) {
            planes.push_back(std::make_unique<GuardedFloats>(kPlaneFloats));
            slot_planes[s] = planes[s]->data();
            keys[s] = 10 + s;
        }
        for (std::size_t i = 0; i < kPlaneFloats; ++i) {
            const float c = draw_centre(rng, 100.0f);
            for (int s = 0; s < kSlotCount; ++s) (*planes[s])[i] = draw_neighbour(rng, c, 100.0f);
        }
    }
};

TEST(TemporalFilter, WritesEveryValueWithEachRegionsThreshold) {
    SlotFixture f(7);
    GuardedFloats result(kPlaneFloats), expected(kPlaneFloats), running(kBasePositions);
    const int frame = 14;
    const TemporalKernels portable = temporal_kernels(InstructionSet::kPortable);
    for (int radius = 1; radius <= 4; ++radius)
        for (bool anime : {false, true}) {
            SCOPED_TRACE("radius " + std::to_string(radius) + (anime ? " anime" : ""));
            result.clear();
            expected.clear();
            temporal_filter(temporal_kernels(), radius, frame, result.data(), f.slot_planes, f.keys,
                            f.level_threshold_y, f.base_threshold_y, anime, f.running.data());
            // The driver's five runs, one after the other, in the portable forms.
            const TemporalForms& form = portable.forms[radius - 1];
            const WindowPlanes wp = gather_window_planes(radius, frame, f.slot_planes, f.keys);
            form.base_low(kPlaneRows, expected.data(), wp, f.base_threshold_y, running.data());
            form.base_high(kPlaneRows, expected.data(), wp, f.level_threshold_y[2]);
            for (int level = 3; level >= 1; --level)
                (anime ? form.detail_anime : form.detail)(kPlaneRows, expected.data(), wp,
                                                          f.level_threshold_y[level - 1], level);
            ASSERT_EQ(result.broken_guard(), "");
            ASSERT_EQ(f.running.broken_guard(), "");
            for (std::size_t i = 0; i < kPlaneFloats; ++i) {
                ASSERT_FALSE(is_sentinel(result[i])) << "value " << i << " not written";
                ASSERT_EQ(bits(result[i]), bits(expected[i]))
                    << "row " << i / kPlaneStride << " position " << i % kPlaneStride;
            }
        }
}

TEST(TemporalFilter, AnimeModeChangesOnlyTheDetailLevels) {
    SlotFixture f(11);
    GuardedFloats standard(kPlaneFloats), anime(kPlaneFloats);
    temporal_filter(temporal_kernels(), 3, 15, standard.data(), f.slot_planes, f.keys, f.level_threshold_y,
                    f.base_threshold_y, false, f.running.data());
    temporal_filter(temporal_kernels(), 3, 15, anime.data(), f.slot_planes, f.keys, f.level_threshold_y,
                    f.base_threshold_y, true, f.running.data());
    int detail_differences = 0;
    for (std::size_t i = 0; i < kPlaneFloats; ++i) {
        if (i % kPlaneStride < std::size_t(kBasePositions))
            ASSERT_EQ(bits(standard[i]), bits(anime[i])) << "base band differs at " << i;
        else
            detail_differences += bits(standard[i]) != bits(anime[i]);
    }
    EXPECT_GT(detail_differences, 0);
}

TEST(TemporalFilter, RadiusOutsideRangeLeavesResult) {
    SlotFixture f(3);
    GuardedFloats result(kPlaneFloats);
    for (int radius : {0, 5, -1}) {
        temporal_filter(temporal_kernels(), radius, 12, result.data(), f.slot_planes, f.keys, f.level_threshold_y,
                        f.base_threshold_y, false, f.running.data());
        for (std::size_t i = 0; i < kPlaneFloats; ++i)
            ASSERT_TRUE(is_sentinel(result[i])) << "radius " << radius << " wrote value " << i;
    }
}

// A one-frame clip: every neighbour is the current plane, so each output is c up to the
// reciprocal estimate (relative error below 2^-12 per estimate) and the rounding of the sums.
// Rows 1 .. 399 of the base band are smoothed along the rows and are not checked.
TEST(TemporalFilter, StillPictureKeepsValues) {
    SlotFixture f(5);
    for (int s = 1; s < kSlotCount; ++s) f.keys[s] = -1;
    f.keys[0] = 0;
    const GuardedFloats& cur = *f.planes[0];
    GuardedFloats result(kPlaneFloats);
    for (int radius = 1; radius <= 4; ++radius)
        for (bool anime : {false, true}) {
            SCOPED_TRACE("radius " + std::to_string(radius) + (anime ? " anime" : ""));
            temporal_filter(temporal_kernels(), radius, 0, result.data(), f.slot_planes, f.keys, f.level_threshold_y,
                            f.base_threshold_y, anime, f.running.data());
            for (int row = 0; row < kPlaneRows; ++row)
                for (int pos = 0; pos < kPlaneStride; ++pos) {
                    if (pos < kBasePositions && row > 0 && row < kPlaneRows / 2) continue;
                    const std::size_t i = std::size_t(row) * kPlaneStride + pos;
                    const float c = cur.data()[i];
                    ASSERT_LE(std::fabs(result[i] - c), std::ldexp(std::fabs(c), -11))
                        << "row " << row << " position " << pos << " c " << c;
                }
        }
}

}  // namespace
