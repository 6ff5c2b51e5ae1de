// Filtering pictures taller than the plug-in takes: the picture is cut into tiles of full width
// (core/tiling.h), each tile position is filtered by a plug-in instance of its own, fed the
// window's frames cut the same way, and the kept rows of the tiles' outputs make the picture.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/clip_source.h"
#include "core/plugin_host.h"
#include "core/tiling.h"
#include "filter_api.h"

namespace quenlor::app {

class TiledHost {
public:
    // Loads one instance of the plug-in file for each tile of `tiling` (checked first); throws
    // HostError. The plug-in keeps its state (analysis cache, working memory) process-wide, and
    // loading the same file again hands back the same copy, so every instance loads a private
    // copy of the file, held in memory: none shares its state with another, nor with a
    // PluginHost of the same file elsewhere in the process.
    TiledHost(const std::string& plugin_path, const Tiling& tiling);
    ~TiledHost();
    TiledHost(const TiledHost&) = delete;
    TiledHost& operator=(const TiledHost&) = delete;

    const FILTER_DLL& record() const;
    // The settings, given to every instance at update().
    std::vector<int>& track();
    std::vector<int>& check();
    const Tiling& tiling() const { return tiling_; }
    std::size_t tile_count() const;
    PluginHost& tile_host(std::size_t i);  // the instance of tile i

    // Sets the clip: its height must be the tiling's.
    void set_source(ClipSource* source);
    int max_w() const { return max_w_; }

    // The thread service of every instance (PluginHost::set_threads); the tiles run one after
    // another, so one pool works at a time.
    void set_threads(int n);

    void init();
    void update();
    void save_start();
    // Filters frame n, tile by tile, and returns the picture's output (rows max_w() pixels apart).
    const PIXEL_YC* process(int n);
    void exit();

private:
    class Frames;
    class TileSource;
    struct Instance;

    Tiling tiling_;
    std::unique_ptr<Frames> frames_;  // outlives the instances, whose sources read it
    std::vector<std::unique_ptr<Instance>> instances_;
    std::unique_ptr<PIXEL_YC[]> output_;
    int max_w_ = 0;
};

}  // namespace quenlor::app
