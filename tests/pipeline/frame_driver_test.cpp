// The frame driver as a host sees it through the plug-in file: checks, padding, the window
// walk and the order in which frames are fetched.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/plugin_host.h"
#include "support/host_recorders.h"
#include "support/kernel_check.h"
#include "support/test_clip.h"

namespace {

using quenlor::app::PluginHost;
using quenlor::testing::MemoryClip;
using quenlor::testing::ServiceLog;
using Call = PluginHost::ServiceCall;
using Frames = std::vector<int>;

// A host with the plug-in started and set up on a clip.
struct Session {
    PluginHost host{QUENLOR_PLUGIN_PATH};
    MemoryClip clip;
    ServiceLog services{host};
    explicit Session(int w = 64, int h = 48, int frames = 12, int max_w = 0, int max_h = 0) : clip(w, h, frames) {
        clip.fill_noisy(7);
        host.set_source(&clip, max_w, max_h);
        host.init();
        host.update();
        services.calls.clear();
    }
    ~Session() { host.exit(); }

    // Frames fetched by the next func_proc. Every fetch must follow a cache-size declaration
    // of (max_w, max_h, 3, 0).
    Frames fetches_of(int frame) {
        services.calls.clear();
        host.process(frame);
        Frames fetched;
        bool declared = false;
        for (const Call& c : services.calls) {
            if (c.kind == Call::kCacheSize) {
                EXPECT_EQ(c.w, host.max_w());
                EXPECT_EQ(c.h, host.max_h());
                EXPECT_EQ(c.n, 3);
                EXPECT_EQ(c.flag, 0);
                declared = true;
            } else {
                EXPECT_TRUE(declared) << "fetch of frame " << c.frame << " without a cache-size declaration";
                fetched.push_back(c.frame);
            }
        }
        return fetched;
    }
    int cache_size_calls() const { return services.count(Call::kCacheSize); }
};

TEST(FrameDriver, WindowWalkFetchesMissingFramesInOrder) {
    Session s;
    EXPECT_EQ(s.fetches_of(0), (Frames{0, 1, 2, 3}));
    EXPECT_EQ(s.cache_size_calls(), 4);
    EXPECT_EQ(s.fetches_of(1), (Frames{4}));
    EXPECT_EQ(s.fetches_of(1), Frames{});  // same frame again: everything is cached
    quenlor::testing::track_value(s.host, "Frame") = 1;  // radius 1; any settings change empties the cache
    s.host.update();
    EXPECT_EQ(s.fetches_of(5), (Frames{4, 5, 6}));
    s.host.save_start();
    EXPECT_EQ(s.fetches_of(5), (Frames{4, 5, 6}));
    EXPECT_EQ(s.fetches_of(11), (Frames{10, 11}));  // the last frame has no frame after it
}

TEST(FrameDriver, SharedSlotIsAnalysedAgain) {
    Session s(64, 48, 20);
    quenlor::testing::track_value(s.host, "Frame") = 1;
    s.host.update();
    EXPECT_EQ(s.fetches_of(3), (Frames{2, 3, 4}));
    EXPECT_EQ(s.fetches_of(13), (Frames{12, 13, 14}));
    EXPECT_EQ(s.fetches_of(3), (Frames{2, 3, 4}));  // frames 13 and 3 share slot 3
}

TEST(FrameDriver, DotCrawlFetchesNeighboursInsideTheClip) {
    Session s(64, 48, 3);
    quenlor::testing::track_value(s.host, "Frame") = 1;
    quenlor::testing::check_value(s.host, quenlor::testing::kDotCrawlBox) = 1;
    s.host.update();
    // d = 0: frame -1 is not requested; d = 1: frames 0, 1, 2.
    EXPECT_EQ(s.fetches_of(0), (Frames{0, 1, 0, 1, 2}));
    EXPECT_EQ(s.fetches_of(2), (Frames{1, 2}));  // d = 2: frame 3 lies outside the clip
}

TEST(FrameDriver, SameFrameTwiceGivesSameOutput) {
    Session s;
    const int n = s.host.max_w() * s.host.max_h();
    const PIXEL_YC* out = s.host.process(2);
    std::vector<PIXEL_YC> first(out, out + n);
    out = s.host.process(2);
    EXPECT_EQ(quenlor::testing::first_difference(out, first.data(), n), "");
}

bool all_zero(const PIXEL_YC* p, int count) {
    for (int i = 0; i < count; ++i)
        if (p[i].y != 0 || p[i].cb != 0 || p[i].cr != 0) return false;
    return true;
}

TEST(FrameDriver, OversizedPicturesComeOutBlack) {
    struct Case { int w, h; bool black; };
    for (const Case c : {Case{721, 480, true}, Case{720, 481, true}, Case{720, 480, false}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        Session s(c.w, c.h, 2, 736, 496);
        const PIXEL_YC* out = s.host.process(0);
        EXPECT_EQ(all_zero(out, 736 * c.h), c.black);
        if (c.black) {
            EXPECT_TRUE(s.services.calls.empty());  // nothing fetched or analysed
            EXPECT_NE(out[736 * c.h].y, 0);               // rows beyond h untouched
        }
    }
}

TEST(FrameDriver, HostPicturesSmallerThanPaddedSizeGiveBlack) {
    Session s(718, 470, 2, 718, 470);  // pictures of exactly the unpadded size
    const PIXEL_YC* out = s.host.process(0);
    EXPECT_TRUE(all_zero(out, 718 * 470));
    EXPECT_TRUE(s.services.calls.empty());
}

TEST(FrameDriver, ProcessorModeNoneGivesBlack) {
    setenv("QUENLOR_CPU", "none", 1);
    Session s;
    unsetenv("QUENLOR_CPU");
    const PIXEL_YC* out = s.host.process(0);
    EXPECT_TRUE(all_zero(out, s.host.max_w() * 48));
    EXPECT_TRUE(s.services.calls.empty());
}

// The record reads the padded size while the window's frames are fetched; what the padding
// holds is the filter's own (the output tests run hosts that fill it with foreign values).
TEST(FrameDriver, PadsTo16WhileFetchingAndRestoresSize) {
    Session s(718, 470, 2, 720, 480);
    s.services.sizes_at_fetch.clear();
    s.host.process(0);  // the host throws if w and h are not restored
    ASSERT_EQ(s.services.sizes_at_fetch.size(), 2u);
    for (const ServiceLog::Size& seen : s.services.sizes_at_fetch) {
        EXPECT_EQ(seen.w, 720);
        EXPECT_EQ(seen.h, 480);
    }
}

// A host may let a slider stray past its range, at a settings change or just before a frame;
// the filter then works as at the nearest end.
TEST(FrameDriver, SlidersPastTheirRangesActAsTheNearestEnd) {
    Session s(32, 16, 3);
    quenlor::testing::check_value(s.host, quenlor::testing::kCrossColourBox) = 1;
    quenlor::testing::check_value(s.host, quenlor::testing::kRingingBox) = 1;
    const FILTER_DLL& r = s.host.record();
    const int n = s.host.max_w() * s.host.max_h();
    auto output_with = [&](int slider, int value) {
        s.host.track()[slider] = value;
        s.host.update();
        const PIXEL_YC* out = s.host.process(1);
        return std::vector<PIXEL_YC>(out, out + n);
    };
    for (int i = 0; i < r.track_n; ++i) {
        SCOPED_TRACE(r.track_name[i]);
        const int registered = s.host.track()[i];
        const int lo = r.track_s[i], hi = r.track_e[i];
        struct Case { int value, end; };
        for (const Case c : {Case{INT_MIN, lo}, Case{lo - 1, lo}, Case{hi + 1, hi}, Case{INT_MAX, hi}}) {
            SCOPED_TRACE(c.value);
            const std::vector<PIXEL_YC> at_end = output_with(i, c.end);
            const std::vector<PIXEL_YC> past = output_with(i, c.value);
            EXPECT_EQ(0, std::memcmp(at_end.data(), past.data(), sizeof(PIXEL_YC) * n));
        }
        s.host.track()[i] = registered;
    }
}

TEST(FrameDriver, FrameBeforeAnySettingsChangeIsSafe) {
    PluginHost host(QUENLOR_PLUGIN_PATH);
    MemoryClip clip(32, 32, 3);
    clip.fill_noisy(3);
    host.set_source(&clip);
    host.init();
    ServiceLog services(host);
    const PIXEL_YC* out = host.process(1);
    std::vector<PIXEL_YC> first(out, out + 32 * 32);
    EXPECT_FALSE(services.calls.empty());  // the empty cache is filled, not read
    out = host.process(1);
    EXPECT_EQ(quenlor::testing::first_difference(out, first.data(), 32, 32), "");
    host.exit();
}

}  // namespace
