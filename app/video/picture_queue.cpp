/*
 * Pictures pass through a ring of slots between the pushing thread and one writing thread, both
 * woken through changed_. A push fills the slot behind the queued ones with the lock released,
 * then counts it in; run() writes the slot at head_, also unlocked, and counts it out afterwards.
 * What write_ throws is parked in failure_ until free_slot() or finish() throws it to the caller.
 * Pushes must come one at a time, since a slot being filled is not yet marked as taken.
 */
#include "video/picture_queue.h"

#include <cstring>

#include "core/copy_count.h"
#include "video/threads.h"

namespace quenlor::app {

PictureQueue::PictureQueue(int width, int height, WriteFn write, int slots)
    : width_(width), height_(height), write_(std::move(write)), slots_(static_cast<std::size_t>(slots)) {
    thread_ = start_thread([this] { run(); });
}

PictureQueue::~PictureQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // run() tests this before it takes another slot, so join() waits for no more than the
        // write in progress.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Needs mutex_ held. The failure is cleared before the throw, so each one reaches the caller once.
void PictureQueue::rethrow_failure() {
    if (failure_) {
        std::exception_ptr e = failure_;
        failure_ = nullptr;
        std::rethrow_exception(e);
    }
}

// The slot stays the right one while the thread moves on: with 4 slots, head_ 3 and count_ 2 give
// slot 1, and after one write head_ 0 and count_ 1 give slot 1 again.
PictureQueue::Slot& PictureQueue::free_slot() {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [this] { return count_ < slots_.size() || failure_ || stopping_; };
    if (!ready()) {
        if (wait_hook_) wait_hook_(true);
        changed_.wait(lock, ready);
        if (wait_hook_) wait_hook_(false);
    }
    rethrow_failure();
    // The thread never touches a slot before it is counted in.
    return slots_[(head_ + count_) % slots_.size()];
}

void PictureQueue::count_in() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    changed_.notify_all();
}

void PictureQueue::push(const PIXEL_YC* picture, int stride, std::int64_t time, const FrameLayout& layout) {
    Slot& s = free_slot();
    count_copy(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    s.picture.resize(static_cast<std::size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y)
        std::memcpy(s.picture.data() + static_cast<std::size_t>(y) * width_, picture + static_cast<std::ptrdiff_t>(y) * stride,
                    sizeof(PIXEL_YC) * static_cast<std::size_t>(width_));
    s.time = time;
    s.layout = layout;
    count_in();
}

void PictureQueue::push(PictureHandle picture, std::int64_t time, const FrameLayout& layout) {
    Slot& s = free_slot();
    s.handle = std::move(picture);
    s.time = time;
    s.layout = layout;
    count_in();
}

void PictureQueue::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return (count_ == 0 && !writing_) || failure_; });
    rethrow_failure();
}

void PictureQueue::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return count_ > 0 || stopping_; });
        if (stopping_) return;
        Slot& s = slots_[head_];
        writing_ = true;
        lock.unlock();
        std::exception_ptr failed;
        try {
            if (s.handle)
                write_(s.handle.data(), s.handle.stride(), s.time, s.layout);
            else
                write_(s.picture.data(), width_, s.time, s.layout);
        } catch (...) {
            failed = std::current_exception();
        }
        // run() prefers the handle, so one left here would be written instead of a picture copied
        // into this slot later.
        s.handle.reset();
        lock.lock();
        writing_ = false;
        if (failed) {
            failure_ = failed;
            count_ = 0;
            changed_.notify_all();
            // Nothing more is written; the caller learns of the failure and stops.
            changed_.wait(lock, [this] { return stopping_; });
            return;
        }
        head_ = (head_ + 1) % slots_.size();
        --count_;
        changed_.notify_all();
    }
}

}  // namespace quenlor::app
