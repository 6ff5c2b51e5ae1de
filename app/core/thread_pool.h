// The host's thread service: a fixed set of threads that run one function on every thread and
// return when all have finished. The threads live as long as the pool, so a call costs a wake-up
// and a barrier, not a thread start; a filter may call it many times per frame. Several threads
// may share one pool (the plug-in's calls, the decoder's and the encoder's conversions): one run
// at a time, the others' tasks on their own threads meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "filter_api.h"

namespace quenlor::app {

class ThreadPool {
public:
    // `threads` >= 1 (smaller counts as 1). The caller of run() is thread 0; threads - 1 more are
    // started here, with the signals that stop a run (SIGINT, SIGTERM, SIGHUP) held off, so that
    // those always reach the program's own threads.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return size_; }

    // Calls func(id, size(), param1, param2) once for each id 0 .. size() - 1, id 0 on the calling
    // thread, and returns when every call has returned. From any thread: a call waits for the
    // run under way to end.
    void run(MULTI_THREAD_FUNC func, void* param1, void* param2);

    // Calls task(i) once for each i in 0 .. count - 1 and returns when all have returned,
    // rethrowing the first exception a task threw. It never waits for the pool: while another
    // caller's run is under way the calling thread takes the tasks one by one itself, and the
    // rest go to the pool's threads and the calling one once the pool is free. So a thread the
    // plug-in's run waits for (the decoder, say) can always finish.
    void for_each(int count, const std::function<void(int)>& task);

private:
    void run_held(MULTI_THREAD_FUNC func, void* param1, void* param2);
    void worker(int id);

    int size_;
    std::mutex turn_;  // held for the length of a run
    // Waiting threads first watch these for a short while, then sleep on them (futex): calls
    // that follow each other closely, as a frame's stages do, find the threads awake, and a pool
    // left idle costs nothing.
    std::atomic<std::uint32_t> generation_{0};  // one more for every run and for the stop
    std::atomic<int> running_{0};               // workers still in the current run
    bool stopping_ = false;                     // written before the last generation
    MULTI_THREAD_FUNC func_ = nullptr;          // the run's call, written before its generation
    void* param1_ = nullptr;
    void* param2_ = nullptr;
    std::vector<std::thread> threads_;
};

// Cores this process may run on: its affinity mask, so taskset limits it; at least 1.
int available_cores();

}  // namespace quenlor::app
