// The plug-in as a run drives it over one clip: pictures the plug-in takes go through the
// loaded host, taller ones through tiles of the plug-in (core/tiled_host.h) with the host's
// settings.
#pragma once

#include <memory>
#include <string>

#include "core/plugin_host.h"
#include "core/tiled_host.h"

namespace quenlor::engine {

// What a run tells the user about a picture it filters in tiles ("" for one the plug-in takes).
std::string tiling_notice(int width, int height);

class ClipFilter {
public:
    // `host`: loaded, its sliders, check boxes and threads set; `plugin_path`: its file, for the
    // tiles, which take the host's settings and threads.
    // `host_is_ours`: the filter initialises and ends the host itself (else the caller has).
    ClipFilter(app::PluginHost& host, std::string plugin_path, bool host_is_ours);
    ~ClipFilter();

    // Starts on a clip: init (when the host is ours, or for the tiles), set_source, update. A
    // tall clip leaves the host untouched, whoever owns it.
    void start(app::ClipSource* source);
    void save_start();
    const PIXEL_YC* process(int n);
    // The same picture by handle, for the writer to take without a copy (rows max_w() apart).
    app::PictureHandle process_picture(int n);
    int max_w() const;
    void finish();

private:
    app::PluginHost& host_;
    std::string plugin_path_;
    bool host_is_ours_;
    std::unique_ptr<app::TiledHost> tiles_;
    std::unique_ptr<app::PicturePool> tiled_pictures_;  // the tiles' output goes out in these
    int width_ = 0;
    bool started_ = false;
};

}  // namespace quenlor::engine
