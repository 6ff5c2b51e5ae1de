// The filter's thread pool as the reader's and writer's conversions may borrow it: they cut a
// picture into slices of rows on it only while the picture is waited for, since otherwise the
// filter would have to wait for the pool's threads.
#pragma once

#include <atomic>

#include "core/thread_pool.h"

namespace quenlor::app {

class PoolShare {
public:
    // The pool to borrow (null: the conversion runs on its own thread alone). From any thread.
    void set_thread_pool(ThreadPool* pool) { pool_.store(pool, std::memory_order_relaxed); }
    // Whether the picture in work is waited for (true unless told). From any thread.
    void set_waited_for(bool waited) { waited_.store(waited, std::memory_order_relaxed); }

protected:
    // The pool to convert on now, or null.
    ThreadPool* thread_pool() const {
        return waited_.load(std::memory_order_relaxed) ? pool_.load(std::memory_order_relaxed) : nullptr;
    }

private:
    std::atomic<ThreadPool*> pool_{nullptr};
    std::atomic<bool> waited_{true};
};

}  // namespace quenlor::app
