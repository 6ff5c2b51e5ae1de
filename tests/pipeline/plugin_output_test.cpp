// Whole-filter behaviour through the plug-in file: frame checksums per kernel set as the
// regression net, every slider value, and settings that must not change the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
#include "support/kernel_check.h"
#include "support/plugin_frames.h"
#include "support/test_clip.h"
#include "support/whole_filter_cases.h"

namespace {

using quenlor::app::PluginHost;
using namespace quenlor::testing;

// Runs the plug-in under a QUENLOR_CPU value (read by func_init; empty: the caller's), on a host
// that lends its pictures as `lending` says, max_w x max_h (0: the clip's size padded to 16).
struct PluginRun {
    PluginHost host{QUENLOR_PLUGIN_PATH};
    MemoryClip clip;
    PluginRun(const std::string& cpu, int w, int h, int frames, std::uint32_t seed, PluginHost::Lending lending = {},
              int max_w = 0, int max_h = 0)
        : clip(w, h, frames) {
        clip.fill_noisy(seed);
        host.set_lending(lending);
        host.set_source(&clip, max_w, max_h);
        init_under(host, cpu);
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

    std::uint64_t hash_frame(int n, std::uint64_t hash) {
        const PIXEL_YC* out = host.process(n);
        for (int y = 0; y < clip.height(); ++y)
            hash = fnv1a(hash, out + std::size_t(y) * host.max_w(), sizeof(PIXEL_YC) * clip.width());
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

void apply(const Setting& s, PluginHost& host) {
    for (auto [track, value] : s.tracks) track_value(host, track) = value;
    for (const char* check : s.checks) check_value(host, check) = 1;
}

// The checksums at each thread count of the host's thread service, the slot left null too
// (checked_thread_counts); the full and odd sizes, slow, all at a few counts
// (full_size_thread_count) and at the others two cases: every stage once at full size (all
// pre-filters), and the odd size whose slices end short.
class PluginOutputThreads : public ::testing::TestWithParam<int> {
protected:
    void on_threads(PluginRun& run) const {
        run.host.set_threads(GetParam() == kNoThreadService ? PluginHost::kNoThreadService : GetParam());
    }
};
class PluginOutputFullSizeThreads : public PluginOutputThreads {
protected:
    bool checked_here(const FrameSums& c) const {
        return full_size_thread_count(GetParam(), quenlor::app::available_cores()) ||
               (c.w == 720 && std::string_view(c.setting) == "all_prefilters") ||
               (c.w == 718 && std::string_view(c.setting) == "interpolate411");
    }
};
std::string thread_param_name(const ::testing::TestParamInfo<int>& info) { return thread_count_name(info.param); }

// Each kernel set's checksum, through every run that gives the set here: with the fastest
// forms and with the portable ones, which must agree bit for bit.
TEST_P(PluginOutputThreads, ChecksumsPerKernelSet) {
    const bool print = std::getenv("QUENLOR_PRINT_CHECKSUMS") != nullptr;
    for (const Setting& s : kSettings) {
        std::uint64_t sums[2] = {};
        for (int set = 0; set < 2; ++set)
            for (const FilterRun& r : runs_of(set)) {
                PluginRun run(r.cpu, kSettingsClip.w, kSettingsClip.h, kSettingsClip.frames, kSettingsClip.seed);
                on_threads(run);
                apply(s, run.host);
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
// frame.
TEST_P(PluginOutputFullSizeThreads, FrameChecksumsOfFullAndOddSizes) {
    const bool print = std::getenv("QUENLOR_PRINT_CHECKSUMS") != nullptr;
    for (const FrameSums& c : kFrameSums) {
        if (!checked_here(c)) continue;
        std::uint64_t sums[2][kFrameSumsFrames] = {};
        // The fastest forms only: the portable ones meet these sums in the portable build.
        for (int set = 0; set < 2; ++set)
            for (const FilterRun& r : first_run_of(set)) {
                PluginRun run(r.cpu, c.w, c.h, kFrameSumsFrames, kFrameSumsSeed);
                on_threads(run);
                apply(setting(c.setting), run.host);
                run.host.update();
                const std::uint64_t* expected = set == 0 ? c.set0 : c.set1;
                for (int n = 0; n < kFrameSumsFrames; ++n) {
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

INSTANTIATE_TEST_SUITE_P(Threads, PluginOutputThreads,
                         ::testing::ValuesIn(checked_thread_counts(quenlor::app::available_cores())),
                         thread_param_name);
INSTANTIATE_TEST_SUITE_P(Threads, PluginOutputFullSizeThreads,
                         ::testing::ValuesIn(checked_thread_counts(quenlor::app::available_cores())),
                         thread_param_name);

// Hosts that lend their pictures differently: one that keeps a picture per frame and lends it
// again at every fetch, one that fills everything beyond the clip's size with foreign values
// (in larger pictures than needed), both at once, and one that lends the source's own padded
// pictures without a copy (in larger pictures too). The filter must give what a host of
// fresh, edge-replicated copies gives: the recorded checksums, at other sizes the fresh host's
// output, also with frames requested out of order and the settings changed and changed back
// half-way (the caching host then lends the same pictures again).
struct HostCase {
    const char* name;
    PluginHost::Lending lending;
    int extra;  // pixels the host's pictures have beyond the padded size, in both directions
    bool source_lends = false;
};
const HostCase kHostCases[] = {
    {"caching", {.keep_pictures = true}, 0},
    {"foreign padding", {.foreign_padding = true}, 16},
    {"caching with foreign padding", {.keep_pictures = true, .foreign_padding = true}, 0},
    {"source lends", {}, 16, true},
};

int padded16(int v) { return (v + 15) / 16 * 16; }

// A host of one case on a clip, kept across settings: each setting starts from the defaults and
// a settings change, which empties the filter's cache but not the host's.
struct HostRun : PluginRun {
    HostRun(const FilterRun& r, ClipSpec c, const HostCase* h)
        : PluginRun(r.cpu, c.w, c.h, c.frames, c.seed, h ? h->lending : PluginHost::Lending{},
                    padded16(c.w) + (h ? h->extra : 0), padded16(c.h) + (h ? h->extra : 0)) {
        clip.set_lending(h && h->source_lends);
    }

    // The checksum of PluginRun::checksum (every output frame in playback order), the frames
    // requested in playback order or out of order around a settings change and back.
    std::uint64_t checksum_of(const Setting& s, bool out_of_order) {
        const FILTER_DLL& rec = host.record();
        host.track().assign(rec.track_default, rec.track_default + rec.track_n);
        host.check().assign(rec.check_default, rec.check_default + rec.check_n);
        apply(s, host);
        host.update();
        const int frames = clip.frame_count();
        std::vector<int> order(frames);
        for (int i = 0; i < frames; ++i) order[i] = i;
        if (out_of_order) order = {4, 1, 5, 0, 3, 2};
        std::vector<std::vector<PIXEL_YC>> out(frames);
        for (int i = 0; i < frames; ++i) {
            if (out_of_order && i == frames / 2) {
                int& ktly = track_value(host, "KTLY");
                const int kept = ktly;
                ktly = kept == 20 ? 19 : kept + 1;
                host.update();
                host.process(order[i]);
                ktly = kept;
                host.update();
            }
            out[order[i]] = frame(order[i]);
        }
        std::uint64_t hash = kFnvBasis;
        for (const std::vector<PIXEL_YC>& f : out)
            for (int y = 0; y < clip.height(); ++y)
                hash = fnv1a(hash, f.data() + std::size_t(y) * host.max_w(), sizeof(PIXEL_YC) * clip.width());
        return hash;
    }
};

// One test per host case, so that they run side by side. The recorded clip in both kernel sets;
// the sizes without recorded checksums, against the fresh-copy host, in one set (what the
// padding holds does not depend on the set).
class LentPictures : public ::testing::TestWithParam<HostCase> {};

TEST_P(LentPictures, EveryHostGivesTheFreshCopyHostsOutput) {
    const HostCase& h = GetParam();
    for (int set = 0; set < 2; ++set)
        for (const FilterRun& r : first_run_of(set))
            for (ClipSpec c : {kSettingsClip, ClipSpec{24, 20, 6, 5}, ClipSpec{100, 60, 6, 6}}) {
                const bool recorded = c.w == kSettingsClip.w && c.h == kSettingsClip.h;
                if (!recorded && set != int(runs_of(1).empty() ? 0 : 1)) continue;
                std::vector<std::uint64_t> expected;
                if (recorded)
                    for (const Setting& s : kSettings) expected.push_back(set == 0 ? s.set0 : s.set1);
                else {
                    HostRun fresh(r, c, nullptr);
                    for (const Setting& s : kSettings) expected.push_back(fresh.checksum_of(s, false));
                }
                HostRun run(r, c, &h);
                for (bool out_of_order : {false, true})
                    for (std::size_t i = 0; i < std::size(kSettings); ++i)
                        EXPECT_EQ(run.checksum_of(kSettings[i], out_of_order), expected[i])
                            << h.name << ", " << kSettings[i].name << ", " << c.w << "x" << c.h << ", " << r.name()
                            << (out_of_order ? ", out of order" : "");
                // A source that lends is never copied from: ycp_edit is filled from its picture too.
                if (h.source_lends) {
                    EXPECT_EQ(run.clip.frames_read(), 0);
                }
            }
}

INSTANTIATE_TEST_SUITE_P(Hosts, LentPictures, ::testing::ValuesIn(kHostCases),
                         [](const ::testing::TestParamInfo<HostCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Under a caching host a frame computed again after a settings change equals the first one: the
// pre-filters rewrite the filter's own copy, never the picture the host lends again.
TEST(PluginOutput, FrameAgainAfterUpdateUnderACachingHostIsTheSame) {
    for (const Setting& s : kSettings) {
        PluginRun run("", kSettingsClip.w, kSettingsClip.h, kSettingsClip.frames, kSettingsClip.seed,
                      {.keep_pictures = true});
        apply(s, run.host);
        track_value(run.host, "Frame") = 1;
        run.host.update();
        std::vector<PIXEL_YC> first;
        for (int n = 0; n < kSettingsClip.frames; ++n) first = run.frame(n);
        run.host.update();
        const std::vector<PIXEL_YC> again = run.frame(kSettingsClip.frames - 1);
        EXPECT_EQ(quenlor::testing::first_difference(again.data(), first.data(), int(first.size())), "") << s.name;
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
    check_value(run.host, kColourBlotchBox) = 1;
    run.host.update();
    const std::vector<PIXEL_YC> on = run.frame(2);
    EXPECT_EQ(quenlor::testing::first_difference(on.data(), off.data(), int(off.size())), "");
}

}  // namespace
