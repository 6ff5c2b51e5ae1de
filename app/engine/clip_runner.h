// The clip engine: the one place that drives the plug-in over a clip, for the run command and
// the preview alike. It owns the loaded plug-in and its lifecycle (func_init, func_update,
// func_save_start, func_exit), the slider and check-box values, the threads of the host's
// thread service, the worker processes of --jobs, and the frame loop of a run: the window read
// ahead, each frame filtered, the pictures queued to the writer on a thread of their own. The
// preview asks it for single frames of its clip (the view) and renders through the same loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/plugin_host.h"
#include "core/tiled_host.h"
#include "video/picture_queue.h"
#include "video/video_io.h"

namespace quenlor::engine {

class WorkerPool;

// How the engine goes through an input.
enum class Access {
    kInOrder,   // a run: a few frames decoded ahead on a thread of their own
    kAnyFrame,  // the preview: more frames kept, to step back without decoding again
};

// Opens an input under the filter's limits (core/filter_limits.h): a picture wider than the
// plug-in takes or taller than its tiles is refused before anything is allocated. Throws
// HostError as VideoReader::open does.
std::unique_ptr<app::VideoReader> open_input(app::InputOptions options, Access access);

class ClipRunner {
public:
    // Loads the plug-in file and reads its record; throws HostError. One thread until told.
    explicit ClipRunner(std::string plugin_path);
    ~ClipRunner();  // ends the view if it was started; stops the workers
    ClipRunner(const ClipRunner&) = delete;
    ClipRunner& operator=(const ClipRunner&) = delete;

    const std::string& plugin_path() const { return plugin_path_; }
    const FILTER_DLL& record() const { return host_.record(); }
    // The loaded plug-in, for what only a front end knows of: the window system of the
    // settings window, panel messages, observers of the service calls.
    app::PluginHost& host() { return host_; }

    // The settings: taken at the next start, update() or run.
    std::vector<int>& track() { return host_.track(); }
    std::vector<int>& check() { return host_.check(); }

    // The threads the host's thread service gives the filter in this process (and its tiles).
    void set_threads(int n);
    int threads() const { return host_.threads(); }
    // The pool of the thread service in this process, which the reader's and the writer's
    // conversions share during a run (null with one thread, or with workers); valid until the
    // next set_threads.
    app::ThreadPool* thread_pool() { return workers_ ? nullptr : host_.thread_pool(); }

    // Forks `count` worker processes for the runs to come (none for count <= 1), each with its
    // own copy of the plug-in, the settings in effect now and its share of `threads`. Only in a
    // process that has opened no files and started no threads, and not once the view started.
    // `in_worker`: what each worker does first.
    void start_workers(int count, int threads, void (*in_worker)() = nullptr);
    bool has_workers() const { return workers_ != nullptr; }

    // --- The view: one clip, a frame at a time, in any order ---

    // Whether frame n exists, reading ahead to learn it (which settles the clip's frame_count()
    // up to there); empty: the frames below frame_count() exist.
    using HasFrame = std::function<bool(int)>;
    // Sets the view's clip. A clip taller than the plug-in takes gets its tiles here, each a
    // copy of the plug-in file loaded now (throws HostError).
    void set_view(app::ClipSource* source, HasFrame has_frame);
    // The tiles of a tall view (null for one the plug-in takes), e.g. to observe their calls.
    app::TiledHost* view_tiles() { return view_tiles_.get(); }
    // func_init of the plug-in (its settings window needs it whatever the size) and of the
    // tiles, the view's clip, func_update.
    void start_view();
    bool view_started() const { return view_started_; }
    // The settings changed, or the plug-in's own command emptied its cache: func_update of the
    // plug-in and of the tiles, which get the plug-in's settings.
    void update();
    // After the plug-in served another clip (a run): the view's clip again, analysed afresh.
    void restore_view();
    struct Filtered {
        const PIXEL_YC* picture = nullptr;  // rows `stride` pixels apart
        int stride = 0;
        double filter_ms = 0;  // time spent in func_proc
    };
    // Settles the clip's length for frame n's window, then filters frame n.
    Filtered view_frame(int n);
    // func_exit of the plug-in and of the tiles.
    void end_view();

    // --- Runs: a part of a clip, in order, to a writer ---

    struct Part {
        int first = 0;  // the part's first frame; the frames before it still feed the windows
        std::function<bool(int)> in_part;  // whether frame r >= first is in it; false past the end
        int expected = 0;  // frames it is thought to hold (the workers size their chunks by it); 0: unknown
    };
    // Called on the queue's thread with each filtered picture in frame order, its time from the
    // part's first frame (in the reader's time base) and its layout; an exception stops the run.
    using WriteFn = app::PictureQueue::WriteFn;
    // Called after each frame with the frames done; an exception stops the run.
    using ProgressFn = std::function<void(int done)>;
    // Filters the part through the workers when there are some, else in this process on the
    // thread service. `writer`: the writer behind `write`, whose conversions then take the
    // thread service's threads whenever the frame loop waits for the writing (as the reader's
    // do when it waits for a frame). A run of its own starts and ends the plug-in (func_init .. func_exit);
    // with the view started it only gives the plug-in the run's clip (restore_view goes back).
    // Returns the frames written; throws HostError for input, filter and write errors.
    int run(app::VideoReader& reader, const Part& part, const WriteFn& write, const ProgressFn& progress,
            app::VideoWriter* writer = nullptr);

private:
    std::string plugin_path_;
    app::PluginHost host_;
    app::ClipSource* view_ = nullptr;
    HasFrame view_has_frame_;
    std::unique_ptr<app::TiledHost> view_tiles_;
    bool view_started_ = false;
    std::unique_ptr<WorkerPool> workers_;
};

}  // namespace quenlor::engine
