#include "core/thread_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>

namespace quenlor::app {

ThreadPool::ThreadPool(int threads) : size_(std::max(threads, 1)) {
    sigset_t stop, old;
    sigemptyset(&stop);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, s);
    pthread_sigmask(SIG_BLOCK, &stop, &old);  // new threads start with the caller's mask
    threads_.reserve(size_ - 1);
    for (int id = 1; id < size_; ++id) threads_.emplace_back([this, id] { worker(id); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void ThreadPool::run(MULTI_THREAD_FUNC func, void* param1, void* param2) {
    if (size_ > 1) {
        {
            std::lock_guard lock(mutex_);
            func_ = func;
            param1_ = param1;
            param2_ = param2;
            running_ = size_ - 1;
            ++generation_;
        }
        start_.notify_all();
    }
    func(0, size_, param1, param2);
    if (size_ > 1) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return running_ == 0; });
    }
}

void ThreadPool::worker(int id) {
    std::uint64_t seen = 0;
    for (;;) {
        MULTI_THREAD_FUNC func;
        void *param1, *param2;
        {
            std::unique_lock lock(mutex_);
            start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            func = func_;
            param1 = param1_;
            param2 = param2_;
        }
        func(id, size_, param1, param2);
        bool last;
        {
            std::lock_guard lock(mutex_);
            last = --running_ == 0;
        }
        if (last) done_.notify_one();
    }
}

int available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(CPU_COUNT(&set), 1);
}

}  // namespace quenlor::app
