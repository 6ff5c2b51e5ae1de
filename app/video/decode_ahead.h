// A source's frames produced on a thread of its own, a few ahead of the caller, in the order
// and with the results (end, errors, times, layouts) the caller would have met on its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "filter_api.h"
#include "video/frame_source.h"

namespace quenlor::app {

// One step of a source: a frame, or the end, or the error met instead.
struct Produced {
    bool got = false;  // false: the end of the data, or `error`
    std::vector<PIXEL_YC> pixels;
    std::int64_t time = 0;
    std::optional<FrameLayout> layout;
    std::string end_notice;  // at the end
    std::exception_ptr error;
};

class DecodeAhead {
public:
    // Starts producing frames `first`, first + 1, ... of `source`, each a picture of `shape`
    // (padded there), at most `depth` of them waiting to be taken. The source is the thread's
    // until stop().
    DecodeAhead(FrameSource& source, int first, int depth, const PictureShape& shape);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // The next frame in order, once produced; `spare` is a picture buffer for reuse. After the
    // end or an error the thread has stopped: take no more.
    Produced take(std::vector<PIXEL_YC>&& spare);

    // Waits for the frame in work (source.cancel() cuts a wait for data short), then leaves the
    // source to the caller.
    void stop();

private:
    void run(int index);

    FrameSource& source_;
    const std::size_t depth_;
    const PictureShape shape_;
    std::deque<Produced> ready_;
    std::vector<std::vector<PIXEL_YC>> spares_;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace quenlor::app
