// Filtering a clip with several worker processes. The plug-in keeps its state process-wide and
// takes one call at a time, so each worker is a forked process with its own copy of the loaded
// plug-in. The clip is cut into chunks of consecutive frames; a worker gets a chunk's frames and
// the frames its windows reach beyond both ends, filters the chunk, and the parent writes the
// chunks in order. A frame's output depends only on the frames its window reaches, so the result
// is the same as filtering the clip in one process.
//
// Pictures travel through memory shared with each worker (one chunk's input, two chunks'
// output, so that a worker filters its next chunk while the last waits to be written); a socket
// pair carries the small messages (chunk to filter, frame done, error). Workers end with the parent
// (PR_SET_PDEATHSIG), and the pool kills and reaps them when the run fails.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "core/plugin_host.h"
#include "video/video_io.h"

namespace quenlor::cli {

// Cores this process may run on (its affinity mask, so taskset limits it).
int available_cores();

// Frames per chunk: QUENLOR_CHUNK_FRAMES when set (tests put chunk boundaries everywhere with
// it), else a size that keeps the frames analysed twice at the chunk ends few.
int chunk_frames();

class WorkerPool {
public:
    // Forks `count` workers from `host`, whose plug-in is loaded and whose slider and check-box
    // values are set but which is not initialised. `reach`: frames a window reaches beyond the
    // frame being filtered (the radius, plus one for the pre-filter that reads neighbours).
    // Pictures are at most max_width x max_height.
    WorkerPool(app::PluginHost& host, int count, int chunk_frames, int reach, int max_width, int max_height);
    ~WorkerPool();  // stops the workers; kills them first unless the run finished
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Filters the frames r = first, first + 1, ... while in_part(r) (which is false past the end)
    // and hands the pictures to `write` in order (rows `stride` pixels apart, with the frame's
    // number and layout), calling `progress` with the frames done. Frames before `first` still
    // feed the windows. Returns the number of frames filtered. Throws HostError for input errors
    // and for what a worker reports or suffers.
    using WriteFn = std::function<void(const PIXEL_YC* picture, int stride, int frame, const app::FrameLayout& layout)>;
    int run(app::VideoReader& reader, int first, const std::function<bool(int)>& in_part, const WriteFn& write,
            const std::function<void(int)>& progress);

private:
    struct Worker {
        pid_t pid = -1;
        int socket = -1;
        PIXEL_YC* input = nullptr;   // chunk_ + 2 * reach_ frames
        PIXEL_YC* output = nullptr;  // two areas of chunk_ frames
    };
    [[noreturn]] void worker_main(app::PluginHost& host, std::size_t index);
    void stop(bool kill_first);
    // Reaps a worker that is gone and throws the HostError that says how it ended.
    [[noreturn]] void lost(Worker& w, int first, int count);

    int chunk_, reach_;
    std::size_t frame_pixels_;
    void* shared_ = nullptr;
    std::size_t shared_bytes_ = 0;
    std::vector<Worker> workers_;
    bool finished_ = false;
};

}  // namespace quenlor::cli
