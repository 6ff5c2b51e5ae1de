/*
 * Runs a frame source on a worker thread that queues results in ready_ while the caller drains
 * them through take(). One mutex guards the queue, the spare buffers and the stop flag. One
 * condition variable carries news both ways: a result added, or a place freed.
 */
#include "video/decode_ahead.h"

#include <utility>

#include "video/byte_stream.h"
#include "video/threads.h"

namespace quenlor::app {

DecodeAhead::DecodeAhead(FrameSource& source, int first, int depth, const PictureShape& shape)
    : source_(source), depth_(static_cast<std::size_t>(depth)), shape_(shape) {
    // Frames decoded ahead are not waited for, until the caller finds none ready.
    source_.set_waited_for(false);
    thread_ = start_thread([this, first] { run(first); });
}

DecodeAhead::~DecodeAhead() { stop(); }

Produced DecodeAhead::take(std::vector<PIXEL_YC>&& spare) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (spare.size() == shape_.pixels()) spares_.push_back(std::move(spare));
    if (ready_.empty()) {
        source_.set_waited_for(true);
        changed_.wait(lock, [this] { return !ready_.empty(); });
        source_.set_waited_for(false);
    }
    Produced p = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return p;
}

void DecodeAhead::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // A second call, as from the destructor after an explicit stop(), finds nothing to join.
    if (thread_.joinable()) thread_.join();
    source_.set_waited_for(true);
}

void DecodeAhead::run(int index) {
    for (;; ++index) {
        std::vector<PIXEL_YC> picture;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Waiting before decoding keeps the queue within bounds: with a depth of 3, a fourth
            // frame is started only once take() has removed one.
            changed_.wait(lock, [this] { return ready_.size() < depth_ || stopping_; });
            if (stopping_) return;
            if (!spares_.empty()) {
                picture = std::move(spares_.back());
                spares_.pop_back();
            }
        }
        picture.resize(shape_.pixels());
        Produced p;
        try {
            p.got = next_padded(source_, index, picture.data(), shape_);
            if (p.got) {
                p.time = source_.time_of(index);
                p.layout = source_.last_layout();
                p.pixels = std::move(picture);
            } else {
                p.end_notice = source_.end_notice();
            }
        } catch (const ReadCancelled&) {
            return;
        } catch (...) {
            p.error = std::current_exception();
        }
        // Read before p is moved into the queue. A result without a frame is the last one, so the
        // thread ends after handing it over.
        const bool last = !p.got;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready_.push_back(std::move(p));
        }
        changed_.notify_all();
        if (last) return;
    }
}

}  // namespace quenlor::app
