// The tiled runner through the plug-in file: tiles cut on the grid give, bit for bit, the
// output the plug-in gives the whole picture, whatever the settings; and for a picture taller
// than the plug-in takes the output does not depend on where the tiles are cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/plugin_host.h"
#include "core/tiled_host.h"
#include "core/tiling.h"
#include "support/forms.h"
#include "support/plugin_frames.h"
#include "support/test_clip.h"

namespace {

using quenlor::KernelSet;
using quenlor::app::PluginHost;
using quenlor::app::TiledHost;
using quenlor::app::Tiling;
using namespace quenlor::testing;

// One run's settings: set picks the kernel set, 0 for kInOrderRounding and otherwise
// kPairwiseTruncating; radius goes to the "Frame" slider; boxes names the check boxes to tick.
struct Settings {
    int set, radius;
    std::vector<const char*> boxes;
};

// Takes the cpu of the first run that filter_runs lists for the set. An empty string means it
// lists none, and the tests then skip that set instead of failing.
std::string cpu_of(int set) {
    const std::vector<FilterRun> runs =
        filter_runs(set == 0 ? KernelSet::kInOrderRounding : KernelSet::kPairwiseTruncating);
    return runs.empty() ? std::string() : runs.front().cpu;
}

// A template, so that the whole-picture host and the tiled one get their settings through the same
// steps. The values are written between init_under and update.
template <class Host>
void apply(Host& host, const Settings& s) {
    init_under(host, cpu_of(s.set));
    std::vector<int>& track = host.track();
    std::vector<int>& check = host.check();
    const FILTER_DLL& r = host.record();
    // Sliders and boxes are found by their text, not by a fixed index. A name must match exactly,
    // since one that matches nothing is passed over silently.
    for (int i = 0; i < r.track_n; ++i)
        if (std::string(r.track_name[i]) == "Frame") track[i] = s.radius;
    for (const char* box : s.boxes)
        for (int i = 0; i < r.check_n; ++i)
            if (box == std::string(r.check_name[i])) check[i] = 1;
    host.update();
}

// Every output frame of the clip, visible pixels only, in playback order.
template <class Host>
std::vector<std::vector<PIXEL_YC>> outputs(Host& host, const MemoryClip& clip) {
    // Rows are max_w pixels apart in the host's picture, but first_difference needs them packed at
    // the clip's width.
    std::vector<std::vector<PIXEL_YC>> out;
    for (int n = 0; n < clip.frame_count(); ++n) out.push_back(visible(host.process(n), host.max_w(), clip.width(), clip.height()));
    return out;
}

// Each call builds a new host, so no frames or settings carry over from the tiling tried before.
std::vector<std::vector<PIXEL_YC>> tiled(MemoryClip& clip, const Tiling& tiling, const Settings& s) {
    TiledHost host(QUENLOR_PLUGIN_PATH, tiling);
    host.set_source(&clip);
    apply(host, s);
    return outputs(host, clip);
}

// The first frame and pixel where two runs differ, or "" when they agree.
std::string first_difference(const std::vector<std::vector<PIXEL_YC>>& a, const std::vector<std::vector<PIXEL_YC>>& b,
                             int w) {
    // The loops take their sizes from a, so b must hold at least as many frames and pixels. With w
    // = 48, index 100 is reported as (4, 2).
    for (std::size_t n = 0; n < a.size(); ++n)
        for (std::size_t i = 0; i < a[n].size(); ++i)
            if (!same_pixel(a[n][i], b[n][i]))
                return "frame " + std::to_string(n) + " at (" + std::to_string(i % w) + ", " + std::to_string(i / w) + ")";
    return "";
}

const std::vector<const char*> kAllBoxes(std::begin(kCheckBoxes), std::end(kCheckBoxes));

TEST(TiledHost, TilesOnTheGridGiveTheWholePicturesOutput) {
    struct Case {
        int w, h, tile_rows;
        Settings settings;
    };
    // No height exceeds 448, because the plug-in must also take each picture whole. The 250-row
    // cases are padded to 256 rows, so they cover a last tile with padding.
    const std::vector<Case> cases = {
        {48, 320, 192, {0, 1, kAllBoxes}},           {48, 320, 192, {1, 1, kAllBoxes}},
        {40, 250, 160, {0, 2, {kDotCrawlBox}}},      {40, 250, 160, {1, 2, {kDotCrawlBox}}},
        {48, 320, 192, {0, 3, {}}},                  {48, 320, 192, {1, 3, {}}},
        {32, 448, 224, {0, 4, kAllBoxes}},           {32, 448, 224, {1, 4, kAllBoxes}},
        {40, 250, 160, {0, 3, {kAnimeBox}}},         {40, 250, 160, {1, 3, {kInterpolate411Box}}},
        {48, 320, 192, {0, 4, {kCrossColourBox}}},   {48, 320, 192, {1, 4, {kRingingBox}}},
        {40, 250, 160, {0, 1, {kColourBlotchBox}}},  {40, 250, 160, {1, 2, kAllBoxes}},
    };
    for (const Case& c : cases) {
        if (cpu_of(c.settings.set).empty()) continue;
        const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + " in tiles of " +
                                 std::to_string(c.tile_rows) + ", set " + std::to_string(c.settings.set) + " radius " +
                                 std::to_string(c.settings.radius);
        MemoryClip clip(c.w, c.h, 6);
        fill_crawling(clip, 21);
        PluginHost whole(QUENLOR_PLUGIN_PATH);
        whole.set_source(&clip);
        apply(whole, c.settings);
        const auto expected = outputs(whole, clip);
        // The expected frames are already held in vectors here, and the plug-in is shut down
        // before tiled() starts it again.
        whole.exit();
        const Tiling tiling = quenlor::app::plan_tiles(c.h, c.tile_rows);
        // With a single tile there would be no seam to test.
        ASSERT_GE(tiling.tiles.size(), 2u) << name;
        EXPECT_EQ(first_difference(tiled(clip, tiling, c.settings), expected, c.w), "") << name;
    }
}

// A tiling with each seam half way between its tiles' edges.
Tiling with_seams(int height, std::vector<quenlor::app::Tile> tiles, int tile_rows) {
    for (std::size_t i = 0; i + 1 < tiles.size(); ++i) {
        // Tiles of 320 rows at 0 and 144 overlap in rows 144 to 319, so the seam is (0 + 320 +
        // 144) / 2 = 232, with 88 rows to spare on either side.
        const int seam = (tiles[i].offset + tile_rows + tiles[i + 1].offset) / 2;
        tiles[i].keep_end = tiles[i + 1].keep_begin = seam;
    }
    // The loop sets only inner seams; the outer edges must reach the picture's first and last
    // rows. The list must not be empty.
    tiles.front().keep_begin = 0;
    tiles.back().keep_end = height;
    return {height, tiles};
}

TEST(TiledHost, PalOutputDoesNotDependOnWhereTheTilesAreCut) {
    constexpr int w = 720, h = 576;
    const Tiling planned = quenlor::app::plan_tiles(h);
    ASSERT_EQ(planned.tiles.size(), 2u);
    Tiling seam_moved = planned;
    // Both sides of the seam move together, from 288 to 304, so the kept rows still join without a
    // gap or overlap.
    seam_moved.tiles[0].keep_end = seam_moved.tiles[1].keep_begin = planned.tiles[0].keep_end + 16;
    const Tiling thirds = quenlor::app::plan_tiles(h, 320);  // tiles at rows 0, 128 and 256
    // Only the middle tile differs in place from thirds, at row 144 instead of 128; its seams fall
    // at 232 and 360.
    const Tiling shifted = with_seams(h, {{0, 320, 0, 0}, {144, 320, 0, 0}, {256, 320, 0, 0}}, 320);
    for (int set = 0; set < 2; ++set) {
        if (cpu_of(set).empty()) continue;
        const Settings s{set, 2, kAllBoxes};
        MemoryClip clip(w, h, 4);
        fill_crawling(clip, 8);
        // The reference is itself a tiled run, as 576 rows are too many for one whole-picture run.
        const auto expected = tiled(clip, planned, s);
        for (const Tiling* t : std::vector<const Tiling*>{&seam_moved, &thirds, &shifted})
            EXPECT_EQ(first_difference(tiled(clip, *t, s), expected, w), "")
                << "set " << set << ", " << t->tiles.size() << " tiles, the second at row " << t->tiles[1].offset;
    }
}

}  // namespace
