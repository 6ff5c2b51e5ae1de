/*
 * Works out where a tall picture is cut into overlapping tiles and which output rows each one
 * gives, and checks such a plan. Planning fixes one tile height, spreads the offsets, then sets a
 * seam midway through each overlap. Checking walks the tiles from the top, carrying the next row
 * to be kept, and throws at the first broken rule.
 */
#include "core/tiling.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace quenlor::app {

Tiling plan_tiles(int height, int max_rows, int edge_rows) {
    if (height < 1) throw std::invalid_argument("a picture needs at least one row");
    const int padded = padded_rows(height);
    Tiling tiling;
    tiling.height = height;
    if (padded <= max_rows) {
        tiling.tiles.push_back({0, height, 0, height});
        return tiling;
    }
    // The tallest tile that fits and keeps the picture's place in the column buffers.
    int tile = max_rows / 16 * 16;
    // Both heights are multiples of 16, so one step down is enough: for 720 rows, 720 - 448 = 272
    // is off by 16, while 720 - 432 = 288 is 9 * 32.
    if ((padded - tile) % 32 != 0) tile -= 16;
    // Offsets move in steps of 16 rows; two neighbours overlap by at least 2 edge_rows.
    const int max_step = (tile - 2 * edge_rows) / 16;
    if (max_step < 1)
        throw std::invalid_argument("tiles of " + std::to_string(max_rows) + " rows cannot keep " +
                                    std::to_string(edge_rows) + " rows from their edges");
    const int span = (padded - tile) / 16;  // the last tile's offset, in steps
    // Rounded up, and at least 1 because padded exceeds tile here. 1080 rows pad to 1088: span 40,
    // max_step 20, so two gaps and tiles at 0, 320 and 640.
    const int gaps = (span + max_step - 1) / max_step;
    int offset = 0;
    for (int i = 0; i <= gaps; ++i) {
        tiling.tiles.push_back({offset * 16, std::min(tile, height - offset * 16), 0, height});
        // The first span % gaps steps are one longer: 1440 rows give span 62 over 4 gaps, stepping
        // 16, 16, 15, 15.
        offset += span / gaps + (i < span % gaps ? 1 : 0);
    }
    for (std::size_t i = 1; i < tiling.tiles.size(); ++i) {
        Tile& above = tiling.tiles[i - 1];
        Tile& below = tiling.tiles[i];
        // Tiles of 448 rows at 0 and 320 meet at 384, which is 64 rows from both inner edges.
        const int seam = (below.offset + above.offset + tile) / 2;  // a multiple of 8
        above.keep_end = seam;
        below.keep_begin = seam;
    }
    return tiling;
}

void check_tiling(const Tiling& tiling, int max_rows, int edge_rows) {
    const auto fault = [](std::size_t i, const std::string& what) {
        throw std::invalid_argument("tile " + std::to_string(i) + ": " + what);
    };
    const int padded = padded_rows(tiling.height);
    int next_kept = 0;
    for (std::size_t i = 0; i < tiling.tiles.size(); ++i) {
        const Tile& t = tiling.tiles[i];
        const int end = t.offset + t.rows;
        if (t.offset < 0 || t.rows < 1 || end > tiling.height) fault(i, "lies outside the picture");
        const int limit = tiling.tiles.size() == 1 ? std::max(max_rows, kPluginMaxRows) : max_rows;
        if (padded_rows(t.rows) > limit) fault(i, "is taller than " + std::to_string(limit) + " rows");
        if ((padded - padded_rows(t.rows) - 2 * t.offset) % 32 != 0) fault(i, "is off the grid");
        // The grid test alone misses this: in 1080 rows, a tile of 432 at offset 648 gives 1088 -
        // 432 - 1296 = -640, yet its padding ends at 1080, not 1088.
        if (end == tiling.height && t.offset + padded_rows(t.rows) != padded)
            fault(i, "ends at the picture's bottom but pads beyond it");
        if (t.keep_begin != next_kept || t.keep_end <= t.keep_begin) fault(i, "does not continue the kept rows");
        if (t.keep_begin < t.offset || t.keep_end > end) fault(i, "keeps rows it does not hold");
        if (t.offset > 0 && t.keep_begin < t.offset + edge_rows) fault(i, "keeps rows too close to its top edge");
        if (end < tiling.height && t.keep_end > end - edge_rows) fault(i, "keeps rows too close to its bottom edge");
        next_kept = t.keep_end;
    }
    // Also catches an empty tile list for a picture that has rows.
    if (next_kept != tiling.height) throw std::invalid_argument("the tiles keep no output for the picture's last rows");
}

}  // namespace quenlor::app
