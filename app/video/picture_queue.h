// Writing pictures on a thread of its own, so that encoding overlaps decoding and filtering.
// Pictures come by handle (kept until written, then given back to their pool) or are copied
// into a slot; at most a few wait at a time. The thread hands them to the write function in the
// order they came, so the output is what writing them in turn gives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/picture_pool.h"
#include "video/video_io.h"

namespace quenlor::app {

class PictureQueue {
public:
    // Called on the queue's thread with each picture (rows `width` pixels apart) and what came
    // with it; an exception stops the queue and reaches the caller's next push() or finish().
    using WriteFn = std::function<void(const PIXEL_YC* picture, int stride, std::int64_t time, const FrameLayout& layout)>;

    PictureQueue(int width, int height, WriteFn write, int slots = 4);
    ~PictureQueue();  // stops the thread; what is still queued is not written
    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    // Copies the width x height picture (rows `stride` pixels apart) into a slot, waiting while
    // all are taken; rethrows what a write threw.
    void push(const PIXEL_YC* picture, int stride, std::int64_t time, const FrameLayout& layout);
    // Queues the picture itself (its width x height pixels are written), waiting while all
    // slots are taken; the handle goes once the picture is written. Rethrows what a write threw.
    void push(PictureHandle picture, std::int64_t time, const FrameLayout& layout);
    // Returns once everything pushed is written; rethrows what a write threw.
    void finish();
    // Told true when a push starts waiting for a free slot and false when it stops (on the
    // pushing thread): the writing is then what holds the caller up.
    void set_wait_hook(std::function<void(bool waiting)> hook) { wait_hook_ = std::move(hook); }

private:
    struct Slot {
        std::vector<PIXEL_YC> picture;  // a copy, made when first needed
        PictureHandle handle;           // or the picture itself
        std::int64_t time = 0;
        FrameLayout layout;
    };
    // Waits for a free slot; the slot is the caller's until it is counted in.
    Slot& free_slot();
    void count_in();
    void run();
    void rethrow_failure();

    int width_, height_;
    WriteFn write_;
    std::function<void(bool)> wait_hook_;
    std::vector<Slot> slots_;
    std::size_t head_ = 0, count_ = 0;  // oldest queued slot, queued slots
    bool writing_ = false, stopping_ = false;
    std::exception_ptr failure_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace quenlor::app
