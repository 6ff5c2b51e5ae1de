// The tiling of tall pictures: plan_tiles gives tilings that check_tiling accepts, with the
// fewest tiles, and check_tiling names each way a tiling can be wrong.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/tiling.h"

namespace {

using quenlor::app::check_tiling;
using quenlor::app::padded_rows;
using quenlor::app::plan_tiles;
using quenlor::app::Tile;
using quenlor::app::Tiling;

TEST(Tiling, PlansForTheSizesOfTape) {
    struct Case {
        int height;
        std::vector<Tile> tiles;
    };
    const Case cases[] = {
        {448, {{0, 448, 0, 448}}},
        {470, {{0, 448, 0, 240}, {32, 438, 240, 470}}},
        {576, {{0, 448, 0, 288}, {128, 448, 288, 576}}},
        {512, {{0, 448, 0, 256}, {64, 448, 256, 512}}},
        // 496 rows padded: tiles of 432 keep the picture's place in the column buffers.
        {486, {{0, 432, 0, 248}, {64, 422, 248, 486}}},
    };
    for (const Case& c : cases) {
        const Tiling t = plan_tiles(c.height);
        ASSERT_EQ(t.tiles.size(), c.tiles.size()) << c.height;
        for (std::size_t i = 0; i < c.tiles.size(); ++i) {
            EXPECT_EQ(t.tiles[i].offset, c.tiles[i].offset) << c.height << " tile " << i;
            EXPECT_EQ(t.tiles[i].rows, c.tiles[i].rows) << c.height << " tile " << i;
            EXPECT_EQ(t.tiles[i].keep_begin, c.tiles[i].keep_begin) << c.height << " tile " << i;
            EXPECT_EQ(t.tiles[i].keep_end, c.tiles[i].keep_end) << c.height << " tile " << i;
        }
    }
}

// Every height, with the plug-in's tiles and with short ones: the plan passes the check, and
// one tile fewer could not keep the edge rows (n tiles of t rows cover at most
// t + (n - 1)(t - 2 edge) rows).
TEST(Tiling, EveryHeightGetsAValidPlanWithTheFewestTiles) {
    for (int max_rows : {448, 320, 192})
        for (int height = 1; height <= 1500; ++height) {
            const Tiling t = plan_tiles(height, max_rows);
            ASSERT_NO_THROW(check_tiling(t)) << height << " in tiles of " << max_rows;
            const int n = static_cast<int>(t.tiles.size());
            const int rows = padded_rows(t.tiles.front().rows);
            const int step = (rows - 2 * quenlor::app::kTileEdgeRows) / 16 * 16;
            if (n > 1) {
                EXPECT_GT(padded_rows(height), rows + (n - 2) * step) << height << " in tiles of " << max_rows;
            }
        }
    EXPECT_THROW(plan_tiles(600, 128), std::invalid_argument);
    EXPECT_THROW(plan_tiles(0), std::invalid_argument);
}

TEST(Tiling, CheckNamesTheFault) {
    struct Case {
        const char* fault;
        Tiling tiling;
    };
    const Case cases[] = {
        {"does not continue", {576, {{0, 448, 0, 280}, {128, 448, 288, 576}}}},
        {"last rows", {576, {{0, 448, 0, 288}, {128, 448, 288, 560}}}},
        {"off the grid", {576, {{0, 448, 0, 288}, {120, 448, 288, 576}}}},
        {"off the grid", {576, {{0, 432, 0, 200}, {144, 432, 200, 576}}}},
        {"taller", {576, {{0, 480, 0, 288}, {96, 480, 288, 576}}}},
        {"outside", {576, {{0, 448, 0, 288}, {160, 448, 288, 576}}}},
        {"top edge", {576, {{0, 448, 0, 150}, {128, 448, 150, 576}}}},
        {"bottom edge", {576, {{0, 448, 0, 420}, {128, 448, 420, 576}}}},
        {"pads beyond", {486, {{0, 432, 0, 248}, {72, 414, 248, 486}}}},
    };
    for (const Case& c : cases) {
        try {
            check_tiling(c.tiling);
            ADD_FAILURE() << "accepted, expected: " << c.fault;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
        }
    }
}

}  // namespace
