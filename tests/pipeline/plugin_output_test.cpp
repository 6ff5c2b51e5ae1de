// Whole-filter behaviour through the plug-in file: frame checksums per kernel set as the
// regression net, every slider value, and settings that must not change the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/plugin_host.h"
#include "support/test_clip.h"

namespace {

using quenlor::app::PluginHost;
using quenlor::testing::MemoryClip;

// Runs the plug-in under one kernel set (QUENLOR_CPU is read by func_init).
struct PluginRun {
    PluginHost host{QUENLOR_PLUGIN_PATH};
    MemoryClip clip;
    PluginRun(const char* cpu, int w, int h, int frames, std::uint32_t seed) : clip(w, h, frames) {
        clip.fill_noisy(seed);
        host.set_source(&clip);
        setenv("QUENLOR_CPU", cpu, 1);
        host.init();
        unsetenv("QUENLOR_CPU");
    }
    ~PluginRun() { host.exit(); }

    // FNV-1a over the visible w x h pixels of every output frame, in playback order.
    std::uint64_t checksum() {
        host.update();
        std::uint64_t hash = 1469598103934665603ull;
        for (int n = 0; n < clip.frame_count(); ++n) {
            const PIXEL_YC* out = host.process(n);
            for (int y = 0; y < clip.height(); ++y) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(out + std::size_t(y) * host.max_w());
                for (std::size_t i = 0; i < sizeof(PIXEL_YC) * clip.width(); ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
            }
        }
        return hash;
    }
    std::vector<PIXEL_YC> frame(int n) {
        const PIXEL_YC* out = host.process(n);
        return {out, out + std::size_t(host.max_w()) * host.max_h()};
    }
};

bool have_sse3() { return __builtin_cpu_supports("sse3"); }

struct Setting {
    const char* name;
    std::vector<std::pair<int, int>> tracks;  // index, value
    std::vector<int> checks;                  // indices switched on
    std::uint64_t set0, set1;                 // recorded checksums per kernel set
};

// Recorded once every stage matched its scalar twin bit for bit, and found the same in the
// optimised g++ build, the sanitizer (debug) build and a clang build. The filter's arithmetic
// is fixed, so these change only with a deliberate change of its output; re-record them then
// (QUENLOR_PRINT_CHECKSUMS=1 prints the values) and say why in the commit.
const Setting kSettings[] = {
    {"defaults", {}, {}, 0x9e3541378d20186full, 0x4831abb7570c9606ull},
    {"radius1", {{0, 1}}, {}, 0x65baa38dac3a70d9ull, 0x19da97072b3c6a1full},
    {"radius2", {{0, 2}}, {}, 0xd6dc067e48f988f8ull, 0xbc1b29a472dc63e1ull},
    {"radius4", {{0, 4}}, {}, 0xfd3137d2e250ca4full, 0xb474cc98e814de74ull},
    {"anime", {}, {0}, 0xc206dfe9a0bb3500ull, 0xd62ead441bc78083ull},
    {"anime_radius4", {{0, 4}}, {0}, 0x60004cebc4694926ull, 0x267c472da4119605ull},
    {"interpolate411", {}, {1}, 0xf971bbc3da139b70ull, 0x7e5e9e54408436a5ull},
    {"colour", {{3, 25}, {4, -7}, {5, 60}, {6, -40}, {7, 33}, {8, 20}}, {}, 0x9309b4de419c35d8ull, 0xca68e66d38e365bfull},
    {"strong", {{1, 20}, {2, 20}}, {}, 0xfdd7cadfcfc9e672ull, 0x95a6b62098588c05ull},
    {"dot_crawl", {}, {2}, 0xc230623a687685a4ull, 0x1c9afd18c985c8d4ull},
    {"cross_colour", {{12, 14}}, {3}, 0xcfcff999ed5d07a8ull, 0x11259e1f009e11a1ull},
    {"ringing", {{9, 3}, {10, -2}, {11, 6}}, {4}, 0x84efe5f8990c5baaull, 0x0598f76af0876aa4ull},
    {"all_prefilters", {}, {2, 3, 4}, 0xff2cedffcda79153ull, 0xddd7f65ab65b35fcull},
};

TEST(PluginOutput, ChecksumsPerKernelSet) {
    const bool print = std::getenv("QUENLOR_PRINT_CHECKSUMS") != nullptr;
    for (const Setting& s : kSettings) {
        std::uint64_t sums[2] = {};
        for (int set = 0; set < 2; ++set) {
            if (set == 1 && !have_sse3()) continue;
            PluginRun run(set == 0 ? "sse" : "sse3", 48, 32, 6, 2024);
            for (auto [index, value] : s.tracks) run.host.track()[index] = value;
            for (int index : s.checks) run.host.check()[index] = 1;
            sums[set] = run.checksum();
        }
        if (print) std::printf("    {\"%s\", 0x%016llxull, 0x%016llxull},\n", s.name, (unsigned long long)sums[0],
                               (unsigned long long)sums[1]);
        EXPECT_EQ(sums[0], s.set0) << s.name << " kernel set 0";
        if (have_sse3()) {
            EXPECT_EQ(sums[1], s.set1) << s.name << " kernel set 1";
        }
    }
}

// Each slider at its ends, around zero and at its default, with every check box on, so the
// sanitizer build sees every stage at the extremes of its parameters.
TEST(PluginOutput, SliderExtremesRun) {
    PluginRun run("sse3", 32, 32, 3, 99);
    const FILTER_DLL& r = run.host.record();
    for (int c = 0; c < r.check_n; ++c) run.host.check()[c] = 1;
    for (int i = 0; i < r.track_n; ++i) {
        const int lo = r.track_s[i], hi = r.track_e[i];
        for (int v : {lo, lo + 1, 0, r.track_default[i], hi - 1, hi}) {
            if (v < lo || v > hi) continue;
            run.host.track()[i] = v;
            run.host.update();
            run.host.process(1);
        }
        run.host.track()[i] = r.track_default[i];
    }
}

// A clip that does not move comes back as its quarter-scale value 4 * (P >> 2), the two bits the
// band split drops, up to one unit: with KTLY 0 every threshold is at most 1, so each temporal
// mean is the current value times w * R(w) >= 1 - 2^-12 and the base band's running term moves a
// coefficient by less than a third of a unit; over the video range that stays below one unit of
// output, in both kernel sets.
TEST(PluginOutput, StillClipComesBackAtQuarterScale) {
    for (const char* cpu : {"sse", "sse3"}) {
        if (std::string(cpu) == "sse3" && !have_sse3()) continue;
        for (int radius = 1; radius <= 4; ++radius) {
            PluginRun run(cpu, 64, 48, 5, 17);
            for (int n = 1; n < 5; ++n)
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 64; ++x) run.clip.at(n, x, y) = run.clip.at(0, x, y);
            run.host.track()[0] = radius;
            run.host.track()[1] = 0;
            run.host.update();
            for (int n = 0; n < 5; ++n) {
                const std::vector<PIXEL_YC> out = run.frame(n);
                int worst = 0;
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 64; ++x) {
                        const PIXEL_YC p = run.clip.at(n, x, y), q = out[std::size_t(y) * run.host.max_w() + x];
                        auto quarter = [](int v) { return (v >> 2) * 4; };
                        worst = std::max({worst, std::abs(q.y - quarter(p.y)), std::abs(q.cb - quarter(p.cb)),
                                          std::abs(q.cr - quarter(p.cr))});
                    }
                EXPECT_LE(worst, 1) << cpu << " radius " << radius << " frame " << n;
            }
        }
    }
}

// Noise that changes from frame to frame is removed: the output lies closer to the clean clip
// than the noisy input does.
TEST(PluginOutput, TemporalNoiseIsReduced) {
    PluginRun clean("sse3", 64, 48, 7, 1);
    PluginRun noisy("sse3", 64, 48, 7, 1);
    clean.clip.fill_noisy(1, 0);
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, 60.0);
    for (int n = 0; n < 7; ++n)
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                PIXEL_YC& p = noisy.clip.at(n, x, y);
                p = clean.clip.at(n, x, y);
                p.y = static_cast<std::int16_t>(p.y + std::lround(noise(rng)));
            }
    noisy.host.update();
    double err_in = 0, err_out = 0;
    for (int n = 0; n < 7; ++n) {
        const std::vector<PIXEL_YC> out = noisy.frame(n);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const double c = clean.clip.at(n, x, y).y;
                err_in += std::pow(noisy.clip.at(n, x, y).y - c, 2);
                err_out += std::pow(out[std::size_t(y) * noisy.host.max_w() + x].y - c, 2);
            }
    }
    EXPECT_LT(err_out, 0.8 * err_in) << "mean squared error in " << err_in / (7 * 64 * 48) << ", out "
                                     << err_out / (7 * 64 * 48);
}

TEST(PluginOutput, ColourBlotchBoxChangesNothing) {
    PluginRun run("sse3", 48, 32, 4, 5);
    run.host.update();
    const std::vector<PIXEL_YC> off = run.frame(2);
    run.host.check()[5] = 1;
    run.host.update();
    const std::vector<PIXEL_YC> on = run.frame(2);
    EXPECT_EQ(0, std::memcmp(off.data(), on.data(), sizeof(PIXEL_YC) * off.size()));
}

}  // namespace
