// Filtering a clip with several worker processes. The plug-in keeps its state process-wide and
// takes one call at a time, so each worker is a forked process with its own copy of the loaded
// plug-in. The clip is cut into chunks of consecutive frames; a worker gets a chunk's frames and
// the frames its windows reach beyond both ends, filters the chunk, and the parent writes the
// chunks in order. A frame's output depends only on the frames its window reaches, so the result
// is the same as filtering the clip in one process.
//
// The parent decodes each frame once, straight into a small ring of picture slots it shares with
// the workers (reused all the time: touching fresh memory costs more than copying it), and hands
// the encoder each output picture from a worker's own two output slots. A worker's
// thread moves pictures between the rings and the worker's own memory, which holds two chunks:
// one being filtered, the next arriving; a filtered picture takes the place of an input frame no
// window needs any more. A socket pair carries the small messages (slot filled or free, chunk to
// filter, error). Workers end with the parent (PR_SET_PDEATHSIG), and the pool kills and reaps
// them when the run fails.
#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/plugin_host.h"
#include "video/video_io.h"

namespace quenlor::engine {

// The filter threads worker `index` of `workers` gets of `threads` in all: an equal share, the
// first workers one more while the remainder lasts, at least one each.
int thread_share(int threads, int workers, int index);

// Frames per chunk as QUENLOR_CHUNK_FRAMES sets them (tests put chunk boundaries everywhere with
// it), else 0: the pool chooses.
int chunk_frames();

class WorkerPool {
public:
    // Forks `count` workers from `host`, whose plug-in (the file `plugin_path`) is loaded and
    // whose slider and check-box values are set but which is not initialised; a worker filters
    // pictures taller than the plug-in takes in tiles (engine/clip_filter.h). `chunk_frames`: frames per chunk, 0 to let
    // the pool choose. `reach`: frames a window reaches beyond the frame being filtered (the
    // radius, plus one for the pre-filter that reads neighbours). Pictures are at most
    // max_width x max_height. `threads`: the filter threads of all workers together, shared out
    // by thread_share. `in_worker`, when given, is what each worker does first (the program gives
    // the signals that end a run their default action: a worker has no files to remove).
    WorkerPool(app::PluginHost& host, const std::string& plugin_path, int count, int threads, int chunk_frames,
               int reach, int max_width, int max_height, void (*in_worker)() = nullptr);
    ~WorkerPool();  // stops the workers; kills them first unless the run finished
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Filters the frames r = first, first + 1, ... while in_part(r) (which is false past the end)
    // and hands the pictures to `write` in order (rows `stride` pixels apart, with the frame's
    // number and layout), calling `progress` with the frames done. Frames before `first` still
    // feed the windows. `expected`: the frames the part is thought to hold, 0 when unknown; a
    // chunk size the pool chooses then gives every worker as many chunks. Returns the number of
    // frames filtered. Throws HostError for input errors and for what a worker reports or suffers.
    using WriteFn = std::function<void(const PIXEL_YC* picture, int stride, int frame, const app::FrameLayout& layout)>;
    int run(app::VideoReader& reader, int first, int expected, const std::function<bool(int)>& in_part,
            const WriteFn& write, const std::function<void(int)>& progress);

private:
    struct Chunk;
    struct Worker {
        pid_t pid = -1;
        int socket = -1;
        PIXEL_YC* output = nullptr;  // kOutputSlots pictures the worker fills
        // Parent's side of a run: chunks given and not yet all announced (oldest first), the
        // memory area the next chunk goes to.
        std::deque<Chunk*> chunks;
        int next_area = 0;
    };
    [[noreturn]] void worker_main(app::PluginHost& host, std::size_t index);
    void stop(bool kill_first);
    // Reaps a worker that is gone and throws the HostError that says how it ended.
    [[noreturn]] void lost(Worker& w);
    // Takes the workers' messages: waits for one when `wait`, else takes only what has come.
    void take_messages(bool wait);

    std::string plugin_path_;
    void (*in_worker_)();
    int threads_;
    int chunk_, reach_;  // the largest chunk, which the workers' memory is sized for
    bool chunk_chosen_;  // by the caller
    std::size_t frame_pixels_;
    void* shared_ = nullptr;
    std::size_t shared_bytes_ = 0;
    // kInputSlots pictures the parent fills for any worker (it fills one chunk at a time), and
    // the parent's list of those free.
    PIXEL_YC* input_ = nullptr;
    std::vector<int> free_input_;
    std::vector<Worker> workers_;
    bool finished_ = false;
};

}  // namespace quenlor::engine
