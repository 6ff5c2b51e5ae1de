#include "core/thread_pool.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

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


namespace {

// The kernel's wait and wake on a 32-bit word, straight: the standard library's atomic wait
// yields the core in between, which hands it to other processes' threads on a busy machine and
// makes every call wait for the scheduler.
template <class T>
void futex(const std::atomic<T>& word, int op, T value) {
    static_assert(sizeof(std::atomic<T>) == 4 && std::atomic<T>::is_always_lock_free);
    syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), op, static_cast<std::uint32_t>(value), nullptr,
            nullptr, 0);
}

// Watches `value` until it differs from `old`, for about 20 microseconds, then sleeps until it
// is told of a change. Returns the new value.
template <class T>
T wait_for_change(const std::atomic<T>& value, T old) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    for (int spin = 0;; ++spin) {
        const T now = value.load(std::memory_order_acquire);
        if (now != old) return now;
        if ((spin & 63) == 63 && std::chrono::steady_clock::now() > deadline) break;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    for (;;) {
        futex(value, FUTEX_WAIT_PRIVATE, old);
        const T now = value.load(std::memory_order_acquire);
        if (now != old) return now;
    }
}

}  // namespace

ThreadPool::~ThreadPool() {
    stopping_ = true;
    generation_.fetch_add(1, std::memory_order_release);
    futex(generation_, FUTEX_WAKE_PRIVATE, std::uint32_t{INT32_MAX});
    for (std::thread& t : threads_) t.join();
}

void ThreadPool::run(MULTI_THREAD_FUNC func, void* param1, void* param2) {
    const std::lock_guard<std::mutex> turn(turn_);
    run_held(func, param1, param2);
}

void ThreadPool::run_held(MULTI_THREAD_FUNC func, void* param1, void* param2) {
    if (size_ > 1) {
        func_ = func;
        param1_ = param1;
        param2_ = param2;
        running_.store(size_ - 1, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
        futex(generation_, FUTEX_WAKE_PRIVATE, std::uint32_t{INT32_MAX});
    }
    func(0, size_, param1, param2);
    for (int left = running_.load(std::memory_order_acquire); left != 0;)
        left = wait_for_change(running_, left);
}

namespace {

struct Tasks {
    const std::function<void(int)>* task;
    int count;
    std::atomic<int> next{0};
    std::mutex failed_mutex;
    std::exception_ptr failed;

    // Runs the next task not yet taken; false when none is left.
    bool run_next() {
        const int i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count) return false;
        try {
            (*task)(i);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failed_mutex);
            if (!failed) failed = std::current_exception();
        }
        return true;
    }
};

void take_tasks(int, int, void* param, void*) {
    Tasks& t = *static_cast<Tasks*>(param);
    while (t.run_next()) {
    }
}

}  // namespace

void ThreadPool::for_each(int count, const std::function<void(int)>& task) {
    Tasks t;
    t.task = &task;
    t.count = count;
    if (size_ > 1 && count > 1) {
        for (;;) {
            if (turn_.try_lock()) {
                run_held(take_tasks, &t, nullptr);
                turn_.unlock();
                break;
            }
            if (!t.run_next()) break;
        }
    }
    while (t.run_next()) {
    }
    if (t.failed) std::rethrow_exception(t.failed);
}

void ThreadPool::worker(int id) {
    std::uint32_t seen = 0;  // the generation the pool starts at: no run can have begun before
    for (;;) {
        seen = wait_for_change(generation_, seen);
        if (stopping_) return;
        func_(id, size_, param1_, param2_);
        if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) futex(running_, FUTEX_WAKE_PRIVATE, 1);
    }
}

int available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(CPU_COUNT(&set), 1);
}

}  // namespace quenlor::app
