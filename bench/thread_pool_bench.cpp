// The host's thread service: what one call costs (wake every thread, run an empty function on
// each, wait for all), at 1, 2, 4, 8 threads and every core this process may use. A frame of
// the filter makes a few dozen such calls, so this is the barrier part of its threaded cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "core/thread_pool.h"

namespace {

using quenlor::app::ThreadPool;

void nothing(int, int, void*, void*) {}

void BM_ThreadServiceCall(benchmark::State& state) {
    ThreadPool pool(static_cast<int>(state.range(0)));
    for (auto _ : state) pool.run(nothing, nullptr, nullptr);
    state.counters["threads"] = pool.size();
}
BENCHMARK(BM_ThreadServiceCall)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(quenlor::app::available_cores())
    ->UseRealTime();

// The same call after the threads have gone to sleep (a pause longer than they watch for the
// next call), as the first call of a frame finds them: the time from the call to its return.
void BM_ThreadServiceCallAfterSleep(benchmark::State& state) {
    ThreadPool pool(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.ResumeTiming();
        pool.run(nothing, nullptr, nullptr);
    }
    state.counters["threads"] = pool.size();
}
BENCHMARK(BM_ThreadServiceCallAfterSleep)->Arg(2)->Arg(4)->Arg(8)->Arg(quenlor::app::available_cores())->UseRealTime();

}  // namespace
