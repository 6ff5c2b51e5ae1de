// The preview's plug-in session: one worker thread owns the clip engine (engine/clip_runner.h)
// and makes every call into the plug-in through it, one at a time; the HTTP handlers post jobs
// to it and wait for their replies. A settings change or a frame request still queued is
// replaced by a newer one of its kind.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/plugin_host.h"
#include "engine/clip_runner.h"
#include "preview/window_table.h"

namespace quenlor::preview {

// The clip under preview. has_frame(n) may read ahead to learn whether frame n exists (and
// settles source->frame_count() up to there; the engine settles each frame's window so before
// it is filtered); left empty, frames below frame_count() exist.
struct Clip {
    std::unique_ptr<app::ClipSource> source;
    std::function<bool(int)> has_frame;
    int fps_num = 30000, fps_den = 1001;
    // When frame n is shown, in seconds from the start; left empty, from the frame rate.
    std::function<double(int)> frame_seconds;
    std::string field_order;  // "tff", "bff", "progressive" or "unknown"
    // Whether frame_count() is the data's own (the end was met); left empty, it is.
    std::function<bool()> count_final;
    // Hands the source a function to call while it decodes through to a far frame: (frame, at)
    // on the way, (-1, 0) once there; left empty, nothing is told.
    std::function<void(std::function<void(int frame, int at)>)> watch_decoding;
};

// One computed frame, as the page shows it.
struct FrameView {
    long long serial = 0;
    int frame = 0;
    double seconds = 0;        // when the frame is shown
    double filter_ms = 0;      // time spent in func_proc
    std::vector<int> fetched;  // frames func_proc fetched from the host, in order; none: all cached
    // width x height RGBA bytes each.
    std::shared_ptr<const std::string> original_rgba, filtered_rgba;
};

struct RenderStatus {
    enum State { kIdle, kRunning, kDone, kFailed, kCancelled } state = kIdle;
    int done = 0, total = 0;
    std::string target, message;
};

// Runs the whole clip through `runner` (its view started) with the given settings into
// `target`; calls progress(done, total) after each frame and stops (throwing) when it returns
// false.
using RenderFunction =
    std::function<void(engine::ClipRunner& runner, const std::vector<int>& track, const std::vector<int>& check,
                       const std::string& target, const std::function<bool(int, int)>& progress)>;

// One slider or check box set to a value.
struct Edit {
    bool check_box = false;
    int index = 0;
    int value = 0;
};

struct Reply {
    std::shared_ptr<const FrameView> view;
    BOOL result = FALSE;  // func_WndProc's result, for messages
    int status = 200;     // HTTP-like: 200 done, 409 busy, 500 failed
    std::string error;
};

class Session {
public:
    // Starts the worker, which loads the plug-in and reads its record; throws its HostError.
    // `threads`: the threads the host's thread service gives the filter.
    Session(const std::string& plugin_path, Clip clip, RenderFunction render = {}, int threads = 1);
    // Closes the panel (WM_FILTER_EXIT), shuts the plug-in down and ends the worker.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The plug-in's registration record (static data, read-only).
    const FILTER_DLL& record() const { return *record_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const Clip& clip() const { return clip_; }

    // The lifecycle and the panel: func_init, func_update with these values, WM_FILTER_INIT,
    // then the first frame.
    Reply start(const std::vector<int>& track, const std::vector<int>& check);
    Reply show(int frame);
    // Sets every slider and check box, calls func_update and computes the frame again.
    Reply change_settings(const std::vector<int>& track, const std::vector<int>& check);
    // Sets only the controls named, over the values in effect when the worker gets to it, so that
    // pages showing older values undo nothing they did not touch. Status 400 for an index out of
    // range; values are brought into the record's ranges.
    Reply edit(const std::vector<Edit>& edits);
    // A message for the panel, through func_WndProc: WM_COMMAND from a plug-in control (the
    // frame is computed again when it returns TRUE), keys and wheel (the owner's shortcuts then
    // move to another frame).
    Reply message(UINT message, WPARAM wparam, LPARAM lparam);
    // Starts rendering to target in the background (status 409 when one is running).
    Reply render(const std::string& target);
    void cancel_render();

    struct State {
        std::shared_ptr<const FrameView> view;
        std::vector<int> track, check;
        int frame_count = 0;
        bool frame_count_final = true;  // the data's count, not the header's guess
        // Decoding through to a far frame: that frame and the one reached; -1 when not.
        int decoding_to = -1, decoding_at = 0;
        std::vector<ControlInfo> controls;
        std::vector<FontInfo> fonts;
        RenderStatus render;
        long long owner_messages = 0;
        long long superseded = 0;  // queued requests a newer one replaced
        // Host services the plug-in called, and those of them made on another thread than the
        // worker's (never, unless the one-thread rule is broken).
        long long service_calls = 0, service_calls_off_worker = 0;
    };
    State state() const;
    // A number that grows with every change of the state; waits up to `timeout` for it to pass
    // `seen` and returns it.
    long long version() const;
    long long wait_change(long long seen, std::chrono::milliseconds timeout) const;
    // Jobs waiting for the worker.
    std::size_t queued() const;
    // A view still held (the latest few), or null.
    std::shared_ptr<const FrameView> view(long long serial) const;

private:
    struct Job;
    Reply submit(std::shared_ptr<Job> job);
    void worker_loop();
    void set_values(const std::vector<int>& track, const std::vector<int>& check);
    Reply run(Job& job);
    Reply compute(int frame);
    void do_render(const std::string& target);
    void publish_panel();
    void changed();  // with mutex_ held

    Clip clip_;
    RenderFunction render_fn_;
    const FILTER_DLL* record_ = nullptr;
    int width_ = 0, height_ = 0;

    // Worker-owned.
    std::unique_ptr<engine::ClipRunner> runner_;  // the plug-in, its settings window and the view
    std::unique_ptr<PreviewWindows> windows_;
    std::vector<int> fetched_;  // by the func_proc under way
    std::thread::id worker_id_;
    std::unique_ptr<class RgbaConverter> rgba_;
    int frame_ = 0;
    int original_frame_ = -1;
    std::shared_ptr<const std::string> original_rgba_;
    std::vector<PIXEL_YC> original_;
    bool started_ = false;
    int data_count_ = -1;  // the clip's length as a finished render found it

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::condition_variable changed_;
    long long version_ = 1;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    State state_;
    std::deque<std::shared_ptr<const FrameView>> recent_;
    long long next_serial_ = 1;
    bool cancel_ = false;
    std::thread thread_;
};

}  // namespace quenlor::preview
