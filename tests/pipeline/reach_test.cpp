// How far the filter reaches down a column: a change of one input pixel moves the output only
// within a bounded number of rows, and a part of a picture (a tile) cut on the filter's grid
// gives the picture's own output away from the tile's edges. The tiled runner of the host
// relies on both; docs/tiling.md gives the figures and where they come from.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/layout.h"
#include "core/plugin_host.h"
#include "prefilter/dot_crawl.h"
#include "support/forms.h"
#include "support/kernel_check.h"
#include "support/plugin_frames.h"
#include "support/test_clip.h"

namespace {

using quenlor::KernelSet;
using quenlor::app::PluginHost;
using namespace quenlor::testing;

// Rows, in the same field, that the analysis, the temporal means and synthesis reach: one
// line of the band split and 21 lines of three 4-tap wavelet levels there and back.
constexpr int kFieldReachRows = 44;
// With the dot-crawl filter in front: it works on whole columns (both fields) and reaches 17
// rows, so a change can reach 17 + 44 rows in either field.
constexpr int kDotCrawlReachRows = 61;
// Beyond this many rows from an edge a tile's output no longer sees the edge.
constexpr int kEdgeReachRows = 64;

constexpr int kFrames = 9, kCurrent = 4;  // the window of radius 4 around frame 4, all inside

struct Settings {
    int set;  // kernel set
    int radius;
    std::vector<const char*> boxes;
    std::string name() const {
        std::string s = "set " + std::to_string(set) + " radius " + std::to_string(radius);
        for (const char* b : boxes) s += std::string(" +") + b;
        return s;
    }
    bool dot_crawl() const { return std::find(boxes.begin(), boxes.end(), kDotCrawlBox) != boxes.end(); }
};

const std::vector<const char*> kAllBoxes(std::begin(kCheckBoxes), std::end(kCheckBoxes));

// The plug-in on a clip with the settings applied; output() is the current frame's output.
struct Filtered {
    PluginHost host{QUENLOR_PLUGIN_PATH};
    MemoryClip& clip;
    Filtered(MemoryClip& c, const Settings& s) : clip(c) {
        host.set_source(&clip);
        init_under(host, filter_runs(s.set == 0 ? KernelSet::kInOrderRounding : KernelSet::kPairwiseTruncating)
                             .front()
                             .cpu);
        track_value(host, "Frame") = s.radius;
        for (const char* b : s.boxes) check_value(host, b) = 1;
    }
    ~Filtered() { host.exit(); }
    std::vector<PIXEL_YC> output() {
        host.update();  // empties the analysis cache: the clip may have changed
        return visible(host.process(kCurrent), host.max_w(), clip.width(), clip.height());
    }
};

bool kernel_set_runs(int set) {
    return !filter_runs(set == 0 ? KernelSet::kInOrderRounding : KernelSet::kPairwiseTruncating).empty();
}

// Perturbs single pixels (in the current frame and in the one before) and a 3 x 3 block, and
// maps which output pixels change: each changed pixel lies within the stated reach of a
// perturbed row, in the same field unless the dot-crawl filter is on.
TEST(Reach, ChangedOutputsStayWithinTheReach) {
    const std::vector<Settings> cases = {
        {0, 3, {}},          {1, 3, {}},           {0, 1, kAllBoxes},        {1, 1, kAllBoxes},
        {0, 4, kAllBoxes},   {1, 4, kAllBoxes},    {0, 2, {kDotCrawlBox}},   {1, 2, {kDotCrawlBox}},
        {0, 3, {kRingingBox}}, {1, 3, {kCrossColourBox}}, {0, 4, {kAnimeBox, kInterpolate411Box}},
        {1, 4, {kAnimeBox, kInterpolate411Box}},
    };
    constexpr int w = 64, h = 256, x0 = 32;
    for (const Settings& s : cases) {
        if (!kernel_set_runs(s.set)) continue;
        MemoryClip clip(w, h, kFrames);
        fill_crawling(clip, 11);
        Filtered f(clip, s);
        const std::vector<PIXEL_YC> base = f.output();
        int same_field = 0, other_field = 0, left = 0, right = 0;
        bool any_change = false;
        auto perturb = [&](int frame, int x_begin, int y_begin, int size) {
            std::vector<PIXEL_YC> saved;
            for (int y = y_begin; y < y_begin + size; ++y)
                for (int x = x_begin; x < x_begin + size; ++x) {
                    PIXEL_YC& p = clip.at(frame, x, y);
                    saved.push_back(p);
                    p.y = static_cast<std::int16_t>(p.y + 600);
                    p.cb = static_cast<std::int16_t>(p.cb + 150);
                }
            const std::vector<PIXEL_YC> out = f.output();
            auto it = saved.begin();
            for (int y = y_begin; y < y_begin + size; ++y)
                for (int x = x_begin; x < x_begin + size; ++x) clip.at(frame, x, y) = *it++;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (same_pixel(base[std::size_t(y) * w + x], out[std::size_t(y) * w + x])) continue;
                    any_change = true;
                    int same = INT_MAX, any = INT_MAX;
                    for (int yp = y_begin; yp < y_begin + size; ++yp) {
                        any = std::min(any, std::abs(y - yp));
                        if ((y - yp) % 2 == 0) same = std::min(same, std::abs(y - yp));
                    }
                    if (same != INT_MAX)
                        same_field = std::max(same_field, same);
                    else
                        other_field = std::max(other_field, any);
                    left = std::max(left, x_begin - x);
                    right = std::max(right, x - (x_begin + size - 1));
                }
        };
        for (int frame : {kCurrent, kCurrent - 1})
            for (int y0 = 120; y0 < 128; ++y0) perturb(frame, x0, y0, 1);
        perturb(kCurrent, x0 - 1, 123, 3);
        std::printf("%-60s same field %2d rows, other field %2d rows, columns -%d..+%d\n", s.name().c_str(),
                    same_field, other_field, left, right);
        EXPECT_TRUE(any_change) << s.name();
        if (s.dot_crawl()) {
            EXPECT_LE(std::max(same_field, other_field), kDotCrawlReachRows) << s.name();
        } else {
            EXPECT_LE(same_field, kFieldReachRows) << s.name();
            EXPECT_EQ(other_field, 0) << s.name() << ": the other field changed";
        }
    }
}

// A tile of rows [offset, offset + rows) of a picture, filtered as a picture of its own, gives
// the picture's output more than kEdgeReachRows away from its edges when it lies on the grid
// (its height differs from the picture's by a multiple of 32 and its offset is a multiple of
// 16); off the grid its output differs in the middle too.
TEST(Reach, TileOnTheGridMatchesThePictureAwayFromItsEdges) {
    struct TileCase {
        int rows, offset;
        bool aligned;
    };
    const TileCase tiles[] = {{160, 16, true},  {160, 96, true},   {224, 32, true},
                              {160, 8, false},  {176, 16, false},  {160, 2, false}};
    constexpr int w = 48, h = 256;
    for (int set = 0; set < 2; ++set) {
        if (!kernel_set_runs(set)) continue;
        const Settings s{set, 4, kAllBoxes};
        MemoryClip picture(w, h, kFrames);
        fill_crawling(picture, 5);
        const std::vector<PIXEL_YC> whole = Filtered(picture, s).output();
        for (const TileCase& t : tiles) {
            MemoryClip tile(w, t.rows, kFrames);
            for (int n = 0; n < kFrames; ++n)
                for (int y = 0; y < t.rows; ++y)
                    for (int x = 0; x < w; ++x) tile.at(n, x, y) = picture.at(n, x, t.offset + y);
            const std::vector<PIXEL_YC> out = Filtered(tile, s).output();
            int top = -1, bottom = -1, middle = 0;
            for (int y = 0; y < t.rows; ++y)
                for (int x = 0; x < w; ++x) {
                    if (same_pixel(out[std::size_t(y) * w + x], whole[std::size_t(t.offset + y) * w + x])) continue;
                    if (y < kEdgeReachRows) top = std::max(top, y);
                    if (y >= t.rows - kEdgeReachRows) bottom = std::max(bottom, t.rows - 1 - y);
                    if (y >= kEdgeReachRows && y < t.rows - kEdgeReachRows) ++middle;
                }
            std::printf("set %d, tile of %d rows at row %3d: top edge reaches %2d rows, bottom edge %2d, %d pixels "
                        "differ between\n",
                        set, t.rows, t.offset, top + 1, bottom + 1, middle);
            if (t.aligned)
                EXPECT_EQ(middle, 0) << "set " << set << ", tile at " << t.offset;
            else
                EXPECT_GT(middle, 0) << "set " << set << ", tile at " << t.offset;
        }
    }
}

// The one place where the filter reaches far: a picture of 465 to 480 rows leaves each field
// margins of 8 values in its column buffer, fewer than a third-level coefficient spans, so the
// wrap around the buffer lets the last rows change the first ones. From 448 rows down the
// margins are 16 values or more and the two ends never meet; tiles are at most that tall.
TEST(Reach, OnlyPicturesTallerThan448RowsCoupleTheirFirstAndLastRows) {
    constexpr int w = 48;
    for (int set = 0; set < 2; ++set) {
        if (!kernel_set_runs(set)) continue;
        for (int h : {480, 448}) {
            MemoryClip clip(w, h, kFrames);
            fill_crawling(clip, 13);
            Filtered f(clip, Settings{set, 3, {}});
            const std::vector<PIXEL_YC> base = f.output();
            int changed_at_top = 0;
            for (int y0 = h - 4; y0 < h; ++y0) {
                PIXEL_YC& p = clip.at(kCurrent, w / 2, y0);
                const PIXEL_YC saved = p;
                p.y = static_cast<std::int16_t>(p.y + 600);
                const std::vector<PIXEL_YC> out = f.output();
                p = saved;
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < w; ++x)
                        if (!same_pixel(base[std::size_t(y) * w + x], out[std::size_t(y) * w + x])) ++changed_at_top;
            }
            if (h == 480)
                EXPECT_GT(changed_at_top, 0) << "set " << set;
            else
                EXPECT_EQ(changed_at_top, 0) << "set " << set << ", " << h << " rows";
        }
    }
}

// The dot-crawl filter's rebuilt column, the one stage that mixes the fields: a change of one
// pixel moves the rebuilt values of its own column only, within 17 rows.
TEST(Reach, DotCrawlRebuildReaches17RowsOfItsColumn) {
    constexpr int w = 16, h = 256, x0 = 8;
    for (const KernelSet set : kKernelSets) {
        const quenlor::Kernels k = kernels_for(set);
        MemoryClip clip(w, h, 1);
        fill_crawling(clip, 17);
        std::vector<PIXEL_YC> picture(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) picture[std::size_t(y) * w + x] = clip.at(0, x, y);
        GuardedBuffer<float> columns(3 * quenlor::kColumnFloats);
        const auto rebuilt = [&] {
            std::vector<std::int16_t> out(std::size_t(quenlor::kMaxWidth) * h);
            quenlor::rebuild_dot_crawl_columns(k.dot_crawl, k.wavelet, {picture.data(), w, h, w}, out.data(),
                                               columns.data(), 0, w);
            return out;
        };
        const std::vector<std::int16_t> base = rebuilt();
        int reach = 0;
        for (int y0 = 120; y0 < 128; ++y0) {
            PIXEL_YC& p = picture[std::size_t(y0) * w + x0];
            const PIXEL_YC saved = p;
            p.y = static_cast<std::int16_t>(p.y + 600);
            const std::vector<std::int16_t> out = rebuilt();
            p = saved;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::size_t i = std::size_t(y) * quenlor::kMaxWidth + x;
                    if (out[i] == base[i]) continue;
                    EXPECT_EQ(x, x0) << "a rebuilt value of another column changed";
                    reach = std::max(reach, std::abs(y - y0));
                }
        }
        std::printf("kernel set %d: the dot-crawl rebuild reaches %d rows\n", int(set), reach);
        EXPECT_GT(reach, 0);
        EXPECT_LE(reach, 17);
    }
}

}  // namespace
