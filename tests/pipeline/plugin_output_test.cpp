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
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/plugin_host.h"
#include "support/forms.h"
#include "support/test_clip.h"

namespace {

using quenlor::app::PluginHost;
using quenlor::testing::MemoryClip;

// Runs the plug-in under a QUENLOR_CPU value (read by func_init; empty: the caller's).
struct PluginRun {
    PluginHost host{QUENLOR_PLUGIN_PATH};
    MemoryClip clip;
    PluginRun(const std::string& cpu, int w, int h, int frames, std::uint32_t seed) : clip(w, h, frames) {
        clip.fill_noisy(seed);
        host.set_source(&clip);
        const char* old = std::getenv("QUENLOR_CPU");
        const std::string saved = old ? old : "";
        if (!cpu.empty()) setenv("QUENLOR_CPU", cpu.c_str(), 1);
        host.init();
        if (old)
            setenv("QUENLOR_CPU", saved.c_str(), 1);
        else
            unsetenv("QUENLOR_CPU");
    }
    ~PluginRun() { host.exit(); }

    // FNV-1a over the visible w x h pixels of every output frame, in playback order.
    std::uint64_t checksum() {
        host.update();
        std::uint64_t hash = kFnvBasis;
        for (int n = 0; n < clip.frame_count(); ++n) hash = hash_frame(n, hash);
        return hash;
    }
    // The same hash of frame n alone.
    std::uint64_t frame_checksum(int n) { return hash_frame(n, kFnvBasis); }

    static constexpr std::uint64_t kFnvBasis = 1469598103934665603ull;
    std::uint64_t hash_frame(int n, std::uint64_t hash) {
        const PIXEL_YC* out = host.process(n);
        for (int y = 0; y < clip.height(); ++y) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(out + std::size_t(y) * host.max_w());
            for (std::size_t i = 0; i < sizeof(PIXEL_YC) * clip.width(); ++i)
                hash = (hash ^ bytes[i]) * 1099511628211ull;
        }
        return hash;
    }
    std::vector<PIXEL_YC> frame(int n) {
        const PIXEL_YC* out = host.process(n);
        return {out, out + std::size_t(host.max_w()) * host.max_h()};
    }
};

using quenlor::KernelSet;
using quenlor::testing::filter_runs;
using quenlor::testing::FilterRun;

// Every run of the plug-in that can give kernel set `set` here, fastest forms and portable ones.
const std::vector<FilterRun>& runs_of(int set) {
    static const std::vector<FilterRun> runs[2] = {filter_runs(KernelSet::kInOrderRounding),
                                                   filter_runs(KernelSet::kPairwiseTruncating)};
    return runs[set];
}
std::vector<FilterRun> first_run_of(int set) {
    const std::vector<FilterRun>& runs = runs_of(set);
    return runs.empty() ? runs : std::vector<FilterRun>{runs.front()};
}

using quenlor::testing::check_value;
using quenlor::testing::track_value;
namespace box = quenlor::testing;

struct Setting {
    const char* name;
    std::vector<std::pair<const char*, int>> tracks;  // slider name, value
    std::vector<const char*> checks;                  // check boxes switched on
    std::uint64_t set0, set1;                         // recorded checksums per kernel set

    void apply(PluginHost& host) const {
        for (auto [track, value] : tracks) track_value(host, track) = value;
        for (const char* check : checks) check_value(host, check) = 1;
    }
};

// Recorded once every stage matched its scalar twin bit for bit, and found the same in the
// optimised g++ build, the sanitizer (debug) build and a clang build. The filter's arithmetic
// is fixed, so these change only with a deliberate change of its output; re-record them then
// (QUENLOR_PRINT_CHECKSUMS=1 prints the values) and say why in the commit.
const Setting kSettings[] = {
    {"defaults", {}, {}, 0x9e3541378d20186full, 0x4831abb7570c9606ull},
    {"radius1", {{"Frame", 1}}, {}, 0x65baa38dac3a70d9ull, 0x19da97072b3c6a1full},
    {"radius2", {{"Frame", 2}}, {}, 0xd6dc067e48f988f8ull, 0xbc1b29a472dc63e1ull},
    {"radius4", {{"Frame", 4}}, {}, 0xfd3137d2e250ca4full, 0xb474cc98e814de74ull},
    {"anime", {}, {box::kAnimeBox}, 0xc206dfe9a0bb3500ull, 0xd62ead441bc78083ull},
    {"anime_radius4", {{"Frame", 4}}, {box::kAnimeBox}, 0x60004cebc4694926ull, 0x267c472da4119605ull},
    {"interpolate411", {}, {box::kInterpolate411Box}, 0xf971bbc3da139b70ull, 0x7e5e9e54408436a5ull},
    {"colour",
     {{"GainY", 25}, {"Ofs-Y", -7}, {"GainCb", 60}, {"GainCr", -40}, {"Hue", 33}, {"γCbCr", 20}},
     {},
     0x9309b4de419c35d8ull,
     0xca68e66d38e365bfull},
    {"strong", {{"KTLY", 20}, {"KTLC", 20}}, {}, 0xfdd7cadfcfc9e672ull, 0x95a6b62098588c05ull},
    {"dot_crawl", {}, {box::kDotCrawlBox}, 0xc230623a687685a4ull, 0x1c9afd18c985c8d4ull},
    {"cross_colour", {{"CCE-CL", 14}}, {box::kCrossColourBox}, 0xcfcff999ed5d07a8ull, 0x11259e1f009e11a1ull},
    {"ringing",
     {{"RingFrq", 3}, {"RingFw", -2}, {"RingLv", 6}},
     {box::kRingingBox},
     0x84efe5f8990c5baaull,
     0x0598f76af0876aa4ull},
    {"all_prefilters",
     {},
     {box::kDotCrawlBox, box::kCrossColourBox, box::kRingingBox},
     0xff2cedffcda79153ull,
     0xddd7f65ab65b35fcull},
};

const Setting& setting(std::string_view name) {
    for (const Setting& s : kSettings)
        if (name == s.name) return s;
    throw std::invalid_argument("no setting " + std::string(name));
}

// Each kernel set's checksum, through every run that gives the set here: with the fastest
// forms and with the portable ones, which must agree bit for bit.
TEST(PluginOutput, ChecksumsPerKernelSet) {
    const bool print = std::getenv("QUENLOR_PRINT_CHECKSUMS") != nullptr;
    for (const Setting& s : kSettings) {
        std::uint64_t sums[2] = {};
        for (int set = 0; set < 2; ++set)
            for (const FilterRun& r : runs_of(set)) {
                PluginRun run(r.cpu, 48, 32, 6, 2024);
                s.apply(run.host);
                const std::uint64_t sum = run.checksum();
                EXPECT_EQ(sum, set == 0 ? s.set0 : s.set1) << s.name << ", " << r.name();
                if (sums[set] == 0) sums[set] = sum;
            }
        if (print)
            std::printf("    {\"%s\", 0x%016llxull, 0x%016llxull},\n", s.name, (unsigned long long)sums[0],
                        (unsigned long long)sums[1]);
    }
}

// Full-size and odd-size pictures, one checksum per output frame, so that a failure names the
// frame. 718 x 470 is padded to 720 x 480 while a frame is processed, so the padding columns
// and rows take part in every stage.
constexpr int kClipFrames = 4;
struct FrameSums {
    int w, h;
    const char* setting;
    std::uint64_t set0[kClipFrames], set1[kClipFrames];
};
const FrameSums kFrameSums[] = {
    {
        720,
        480,
        "defaults",
        {0x9a1a8c620dcd6160ull, 0xe92a9eb108ccdeb7ull, 0x2c65a97d2b226684ull, 0xdc4ac1c68aadc896ull},
        {0x9d4bdd83f6f72c83ull, 0xd1eb52d2383c58f3ull, 0x8c4ed43fce18f16aull, 0xb24333d2a5501850ull},
    },
    {
        720,
        480,
        "all_prefilters",
        {0x92a27e872c93fe11ull, 0xeb0419368eee8420ull, 0x612250d25ad0b0e6ull, 0xe52d3ae0b79406efull},
        {0x2f1e52d3285c555dull, 0xf7e804b82348b0e1ull, 0x787d3dbdcd7116ccull, 0x63180a3c1bf9c0c6ull},
    },
    {
        720,
        480,
        "anime",
        {0x420c58ab2f0942cdull, 0xffc41ef6705e4936ull, 0xa7349ab9655c8ef9ull, 0xc8c563b220f1639full},
        {0xe653606e6d3d8e58ull, 0x3ffb30f05c98ad7dull, 0x8afc994052d8ee92ull, 0x8ee25bc4ec1f95afull},
    },
    {
        720,
        480,
        "interpolate411",
        {0x075449c6705c8aa7ull, 0x55f5185c108e36ddull, 0x71c88c1ab81556b6ull, 0xdc92f42c46efb348ull},
        {0x756fbaba82317d94ull, 0x5830ff4435bc2fb5ull, 0xe6536b98351e5ec0ull, 0x02b351392a82612aull},
    },
    {
        718,
        470,
        "defaults",
        {0xa4e3d4dff4cfc8cfull, 0x7ea4f7bc675709d7ull, 0xc36dbf7394e64f4aull, 0x497000f174677d46ull},
        {0xdcde07d953d7a2ceull, 0x9c594530c93d583dull, 0xefe71ecec47c2d08ull, 0xd702655dada0abf2ull},
    },
    {
        718,
        470,
        "all_prefilters",
        {0xf539fd4db8deba3cull, 0xae49df1050062abaull, 0x19d796b205d2aa32ull, 0xa266f8047f7afc94ull},
        {0xec39b9624fc2d7ddull, 0xe6b81a7875aa6ffbull, 0x6f9f86cebec2775full, 0x495dbe4a32f74af3ull},
    },
    {
        718,
        470,
        "anime",
        {0x585b46894475403eull, 0xae153db1fd46d9aaull, 0x3b2414718c15b8ccull, 0xaebf56935b098576ull},
        {0x9a62ba0bb07d1845ull, 0x08912f330f8f7820ull, 0x63f036a2b4728504ull, 0x7bf38470cf7e56bcull},
    },
    {
        718,
        470,
        "interpolate411",
        {0x0f0889a3e9d2ec7bull, 0x81c421b6ef3e39b8ull, 0x9ea8ad46197d8bd5ull, 0x8dd70691cd09f996ull},
        {0x395ab4656e1a8abeull, 0x4e8ea39dac03a592ull, 0x3ed567c9e09e98afull, 0xd92eb941952b0336ull},
    },
};

TEST(PluginOutput, FrameChecksumsOfFullAndOddSizes) {
    const bool print = std::getenv("QUENLOR_PRINT_CHECKSUMS") != nullptr;
    for (const FrameSums& c : kFrameSums) {
        std::uint64_t sums[2][kClipFrames] = {};
        // The fastest forms only: the portable ones meet these sums in the portable build.
        for (int set = 0; set < 2; ++set)
            for (const FilterRun& r : first_run_of(set)) {
                PluginRun run(r.cpu, c.w, c.h, kClipFrames, 720);
                setting(c.setting).apply(run.host);
                run.host.update();
                const std::uint64_t* expected = set == 0 ? c.set0 : c.set1;
                for (int n = 0; n < kClipFrames; ++n) {
                    const std::uint64_t sum = run.frame_checksum(n);
                    EXPECT_EQ(sum, expected[n])
                        << c.w << "x" << c.h << " " << c.setting << ", " << r.name() << ", frame " << n;
                    if (sums[set][n] == 0) sums[set][n] = sum;
                }
            }
        if (print) {
            std::printf("    {%d, %d, \"%s\",\n", c.w, c.h, c.setting);
            for (const auto& per_set : sums)
                std::printf("     {0x%016llxull, 0x%016llxull, 0x%016llxull, 0x%016llxull},\n",
                            (unsigned long long)per_set[0], (unsigned long long)per_set[1],
                            (unsigned long long)per_set[2], (unsigned long long)per_set[3]);
            std::printf("    },\n");
        }
    }
}

// Each slider at its ends, around zero and at its default, with every check box on, so the
// sanitizer build sees every stage at the extremes of its parameters.
TEST(PluginOutput, SliderExtremesRun) {
    PluginRun run("", 32, 32, 3, 99);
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
    for (int set = 0; set < 2; ++set)
        for (const FilterRun& r : runs_of(set)) {
            for (int radius = 1; radius <= 4; ++radius) {
                PluginRun run(r.cpu, 64, 48, 5, 17);
                for (int n = 1; n < 5; ++n)
                    for (int y = 0; y < 48; ++y)
                        for (int x = 0; x < 64; ++x) run.clip.at(n, x, y) = run.clip.at(0, x, y);
                track_value(run.host, "Frame") = radius;
                track_value(run.host, "KTLY") = 0;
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
                    EXPECT_LE(worst, 1) << r.name() << " radius " << radius << " frame " << n;
                }
            }
        }
}

// Noise that changes from frame to frame is removed: the output lies closer to the clean clip
// than the noisy input does.
TEST(PluginOutput, TemporalNoiseIsReduced) {
    PluginRun clean("", 64, 48, 7, 1);
    PluginRun noisy("", 64, 48, 7, 1);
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
    PluginRun run("", 48, 32, 4, 5);
    run.host.update();
    const std::vector<PIXEL_YC> off = run.frame(2);
    check_value(run.host, box::kColourBlotchBox) = 1;
    run.host.update();
    const std::vector<PIXEL_YC> on = run.frame(2);
    EXPECT_EQ(0, std::memcmp(off.data(), on.data(), sizeof(PIXEL_YC) * off.size()));
}

}  // namespace
