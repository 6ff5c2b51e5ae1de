#include "core/thread_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>

namespace quenlor::app {
namespace {

// Rounds of waiting before a thread goes to sleep: first a short spin, then rounds that give the
// core away (on a busy machine a spinning thread would keep the one it waits for off its core),
// some tens of microseconds in all, about the gap between two calls inside one frame.
constexpr int kSpinRounds = 256;
constexpr int kYieldRounds = 64;
constexpr int kWaitRounds = kSpinRounds + kYieldRounds;

inline void wait_round(int i) {
    if (i >= kSpinRounds) {
        std::this_thread::yield();
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

}  // namespace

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
    if (size_ == 1) {
        func(0, 1, param1, param2);
        return;
    }
    func_ = func;
    param1_ = param1;
    param2_ = param2;
    running_.store(size_ - 1, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        generation_.fetch_add(1, std::memory_order_release);
        if (sleeping_ > 0) start_.notify_all();
    }
    func(0, size_, param1, param2);
    for (int i = 0; i < kWaitRounds; ++i) {
        if (running_.load(std::memory_order_acquire) == 0) return;
        wait_round(i);
    }
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_.load(std::memory_order_acquire) == 0; });
}

void ThreadPool::worker(int id) {
    std::uint64_t seen = 0;
    for (;;) {
        std::uint64_t now = generation_.load(std::memory_order_acquire);
        for (int i = 0; i < kWaitRounds && now == seen && !stopping_.load(std::memory_order_relaxed); ++i) {
            wait_round(i);
            now = generation_.load(std::memory_order_acquire);
        }
        if (now == seen) {
            std::unique_lock lock(mutex_);
            ++sleeping_;
            start_.wait(lock, [&] { return stopping_.load() || generation_.load(std::memory_order_acquire) != seen; });
            --sleeping_;
            now = generation_.load(std::memory_order_acquire);
        }
        if (stopping_.load()) return;
        seen = now;
        func_(id, size_, param1_, param2_);
        if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard lock(mutex_);
            done_.notify_one();
        }
    }
}

int available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(CPU_COUNT(&set), 1);
}

}  // namespace quenlor::app
