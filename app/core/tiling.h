// Cutting a picture taller than the plug-in takes into tiles of full width, each filtered as an
// ordinary picture, and the rows of the output each tile gives. docs/tiling.md says why the
// tiles' output cannot be told from the picture's: the filter reaches a bounded number of rows
// down a column, and the tiles are cut on the grid of its column buffers.
#pragma once

#include <vector>

#include "core/filter_limits.h"

namespace quenlor::app {

// The tallest tile. Up to 448 rows each field keeps margins of at least 16 values in its
// column buffer; taller pictures (465 to 480 rows) have margins of 8, and there the wavelet's
// wrap around the buffer makes the first rows' output depend on the last rows, so tiles of that
// height would give output that depends on where the picture is cut.
inline constexpr int kMaxTileRows = 448;
// Rows at a tile's edge whose output may show that edge (measured: at most 61); a tile's
// output is kept only this far from an edge that is not the picture's.
inline constexpr int kTileEdgeRows = 64;

struct Tile {
    int offset;                // first picture row the tile holds
    int rows;                  // rows it holds
    int keep_begin, keep_end;  // picture rows [keep_begin, keep_end) of the output come from it
};

struct Tiling {
    int height = 0;  // the picture's rows
    std::vector<Tile> tiles;
};

// The fewest tiles of at most max_rows rows (a multiple of 16) that cover `height` rows with
// every kept row at least edge_rows from the tile's inner edges: one tile, the whole picture,
// when it fits (a picture of at most kPluginMaxRows rows is better filtered whole: the host
// tiles only taller ones). Tiles are of one height padded to a multiple of 16, which differs from the
// picture's padded height by a multiple of 32, at offsets that are multiples of 16, spread
// evenly; each keeps the rows up to half way into the next. Throws std::invalid_argument when
// height < 1, or when tiles of max_rows cannot keep edge_rows from their edges.
Tiling plan_tiles(int height, int max_rows = kMaxTileRows, int edge_rows = kTileEdgeRows);

// Throws std::invalid_argument naming the first fault: kept rows that do not cover the picture
// exactly, in order; a tile outside the picture, taller than max_rows (padded; a single tile,
// the whole picture, up to kPluginMaxRows), or off the grid
// (its padded height and offset against the picture's padded height: H - h - 2 o a multiple of
// 32); kept rows closer than edge_rows to an edge of a tile that is not the picture's.
void check_tiling(const Tiling& tiling, int max_rows = kMaxTileRows, int edge_rows = kTileEdgeRows);

// Rows a picture of `rows` rows has once padded to a multiple of 16, as the plug-in pads it.
inline int padded_rows(int rows) { return (rows + 15) / 16 * 16; }

}  // namespace quenlor::app
