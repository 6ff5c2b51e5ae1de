/*
 * Drives one clip through either the given host or a set of tiles, chosen in start() by the clip's
 * height. Later calls go by whether tiles_ is set. A run calls start(), save_start(), the frames
 * in turn, then finish(), which the destructor calls as well. The notice text is built separately,
 * from the same tile plan that start() uses.
 */
#include "engine/clip_filter.h"

#include <cstdio>
#include <cstring>

#include "core/copy_count.h"

#include "core/tiling.h"

namespace quenlor::engine {

std::string tiling_notice(int width, int height) {
    if (height <= app::kPluginMaxRows) return "";
    const app::Tiling t = app::plan_tiles(height);
    int rows = 0;
    std::string where;
    for (const app::Tile& tile : t.tiles) {
        // Counts padded rows, with overlaps counted in both tiles: 1080 rows make three tiles of
        // 448, so the cost is 1344 / kPluginMaxRows.
        rows += app::padded_rows(tile.rows);
        where += (where.empty() ? "rows " : ", ") + std::to_string(tile.offset) + "-" +
                 std::to_string(tile.offset + tile.rows - 1);
    }
    char cost[16];
    std::snprintf(cost, sizeof cost, "%.2f", double(rows) / app::kPluginMaxRows);
    return "the picture is " + std::to_string(width) + "x" + std::to_string(height) + ", taller than the " +
           std::to_string(app::kPluginMaxRows) + " rows the plug-in takes: it is filtered in " +
           std::to_string(t.tiles.size()) + " tiles of full width (" + where + "), each by its own copy of the "
           "plug-in, with no seams in the output; that costs " + cost + " times a " +
           std::to_string(width) + "x" + std::to_string(app::kPluginMaxRows) + " picture";
}

ClipFilter::ClipFilter(app::PluginHost& host, std::string plugin_path, bool host_is_ours)
    : host_(host), plugin_path_(std::move(plugin_path)), host_is_ours_(host_is_ours) {}

ClipFilter::~ClipFilter() {
    // Whatever the exit calls throw is dropped, since an exception leaving a destructor ends the
    // process.
    try {
        finish();
    } catch (...) {
    }
}

void ClipFilter::start(app::ClipSource* source) {
    if (source->height() > app::kPluginMaxRows) {
        // The tiles load copies of their own: the host, the caller's or ours, stays as it is.
        tiles_ = std::make_unique<app::TiledHost>(plugin_path_, app::plan_tiles(source->height()));
        // The values are copied, so later changes to the host's settings do not reach these tiles.
        // They must be in place before update(), which gives them to each instance.
        tiles_->track() = host_.track();
        tiles_->check() = host_.check();
        tiles_->set_threads(host_.threads());
        tiles_->init();
        tiles_->set_source(source);
        tiles_->update();
        tiled_pictures_ = std::make_unique<app::PicturePool>(tiles_->max_w(), source->height());
        width_ = source->width();
    } else {
        if (host_is_ours_) host_.init();
        host_.set_source(source);
        host_.update();
    }
    started_ = true;
}

void ClipFilter::save_start() {
    if (tiles_)
        tiles_->save_start();
    else
        host_.save_start();
}

const PIXEL_YC* ClipFilter::process(int n) { return tiles_ ? tiles_->process(n) : host_.process(n); }

app::PictureHandle ClipFilter::process_picture(int n) {
    if (!tiles_) return host_.process_picture(n);
    // The tiles put their rows together in one picture of their own: copied out.
    const PIXEL_YC* picture = tiles_->process(n);
    app::PictureHandle out = tiled_pictures_->take();
    app::count_copy(static_cast<std::size_t>(width_) * static_cast<std::size_t>(out.rows()));
    // One block copy, padding past the width included, though the count above takes only width_
    // pixels a row. It relies on out.stride() being equal to tiles_->max_w(), the spacing of the
    // rows in `picture`.
    std::memcpy(out.data(), picture, sizeof(PIXEL_YC) * static_cast<std::size_t>(out.stride()) * static_cast<std::size_t>(out.rows()));
    return out;
}

int ClipFilter::max_w() const { return tiles_ ? tiles_->max_w() : host_.max_w(); }

void ClipFilter::finish() {
    if (!started_) return;
    // Cleared before the exit calls: if one throws, the destructor's own call returns at once
    // instead of running exit again.
    started_ = false;
    if (tiles_)
        tiles_->exit();
    else if (host_is_ours_)
        host_.exit();
}

}  // namespace quenlor::engine
