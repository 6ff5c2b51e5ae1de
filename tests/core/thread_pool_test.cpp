// The host's thread service: every thread id runs once per call, the call returns only after all
// have finished, and the pool serves many calls in a row.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/plugin_host.h"
#include "core/thread_pool.h"

namespace {

using quenlor::app::PluginHost;
using quenlor::app::ThreadPool;

struct Tally {
    std::vector<std::atomic<int>> runs;
    std::atomic<int> finished{0};
    std::atomic<int> wrong_count{0};
    int expected_count;
    explicit Tally(int n) : runs(n), expected_count(n) {}
};

void count_run(int id, int count, void* param1, void* param2) {
    auto& tally = *static_cast<Tally*>(param1);
    if (count != tally.expected_count || param2 != &tally) ++tally.wrong_count;
    // The last ids take longest, so a call that returns early shows.
    if (id == count - 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ++tally.runs[id];
    ++tally.finished;
}

TEST(ThreadPool, EveryIdRunsOnceAndTheCallReturnsAfterAll) {
    for (int n : {1, 2, 3, 8}) {
        ThreadPool pool(n);
        ASSERT_EQ(pool.size(), n);
        Tally tally(n);
        constexpr int kCalls = 50;
        for (int call = 1; call <= kCalls; ++call) {
            pool.run(count_run, &tally, &tally);
            ASSERT_EQ(tally.finished.load(), call * n) << n << " threads, call " << call;
            if (call == kCalls / 2) {  // fast calls in between: nothing is left over or lost
                Tally quick(n);
                for (int i = 0; i < 1000; ++i) pool.run([](int id, int, void* p, void*) { ++static_cast<Tally*>(p)->runs[id]; }, &quick, nullptr);
                for (int id = 0; id < n; ++id) EXPECT_EQ(quick.runs[id].load(), 1000) << n << " threads, id " << id;
            }
        }
        for (int id = 0; id < n; ++id) EXPECT_EQ(tally.runs[id].load(), kCalls) << n << " threads, id " << id;
        EXPECT_EQ(tally.wrong_count.load(), 0);
    }
}

TEST(ThreadPool, IdZeroRunsOnTheCallingThread) {
    ThreadPool pool(3);
    struct Seen {
        std::thread::id ids[3];
    } seen;
    pool.run([](int id, int, void* p, void*) { static_cast<Seen*>(p)->ids[id] = std::this_thread::get_id(); }, &seen,
             nullptr);
    EXPECT_EQ(seen.ids[0], std::this_thread::get_id());
    EXPECT_NE(seen.ids[1], seen.ids[0]);
    EXPECT_NE(seen.ids[2], seen.ids[1]);
}

// The plug-in's calls and the conversions of the decoding and encoding threads share one pool:
// each run stays whole (every id once, on threads of its own), and every task of for_each runs
// once, on the pool's threads only in a run of its own.
TEST(ThreadPool, CallersOnSeveralThreadsShareIt) {
    ThreadPool pool(4);
    constexpr int kCalls = 300, kTasks = 37;
    std::atomic<int> in_run{0}, mixed{0};
    thread_local bool running_a_run = false;  // on this thread, an id of the plug-in's run
    std::vector<std::thread> callers;
    std::vector<std::vector<std::atomic<int>>> done(2);
    for (auto& d : done) d = std::vector<std::atomic<int>>(kTasks);
    for (int c = 0; c < 2; ++c)
        callers.emplace_back([&, c] {
            for (int i = 0; i < kCalls; ++i)
                pool.for_each(kTasks, [&](int t) {
                    if (running_a_run) ++mixed;
                    ++done[c][t];
                });
        });
    Tally tally(4);
    for (int i = 0; i < kCalls; ++i)
        pool.run(
            [](int id, int count, void* p, void* q) {
                running_a_run = true;
                ++*static_cast<std::atomic<int>*>(q);
                count_run(id, count, p, p);
                running_a_run = false;
            },
            &tally, &in_run);
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(in_run.load(), 4 * kCalls);
    EXPECT_EQ(tally.wrong_count.load(), 0);
    for (int id = 0; id < 4; ++id) EXPECT_EQ(tally.runs[id].load(), kCalls);
    for (auto& d : done)
        for (int t = 0; t < kTasks; ++t) EXPECT_EQ(d[t].load(), kCalls) << t;
}

// The decoder's conversion must finish while the plug-in's run waits for the decoded frame.
TEST(ThreadPool, TasksFinishOnTheCallersThreadWhileARunHoldsThePool) {
    ThreadPool pool(3);
    std::atomic<bool> converted{false};
    std::thread decoder;
    struct Run {
        std::atomic<bool>* converted;
        std::thread* decoder;
        ThreadPool* pool;
    } r{&converted, &decoder, &pool};
    pool.run(
        [](int id, int, void* p, void*) {
            if (id != 0) return;
            Run& r = *static_cast<Run*>(p);
            *r.decoder = std::thread([&r] {
                std::atomic<int> tasks{0};
                r.pool->for_each(16, [&](int) { ++tasks; });
                *r.converted = tasks.load() == 16;
            });
            r.decoder->join();  // would wait for ever if for_each waited for the pool
        },
        &r, nullptr);
    EXPECT_TRUE(converted.load());
}

TEST(ThreadPool, ATaskThatThrowsReachesTheCallerAfterTheOthersRan) {
    ThreadPool pool(3);
    std::vector<std::atomic<int>> ran(20);
    EXPECT_THROW(pool.for_each(20,
                               [&](int t) {
                                   ++ran[t];
                                   if (t == 7) throw std::runtime_error("task 7");
                               }),
                 std::runtime_error);
    for (int t = 0; t < 20; ++t) EXPECT_EQ(ran[t].load(), 1) << t;
}

TEST(ThreadPool, HostOffersTheServiceOrLeavesTheSlotNull) {
    PluginHost host(QUENLOR_PLUGIN_PATH);
    EXPECT_EQ(host.threads(), 1);
    EXPECT_NE(host.filter().exfunc->exec_multi_thread_func, nullptr);
    host.set_threads(PluginHost::kNoThreadService);
    EXPECT_EQ(host.filter().exfunc->exec_multi_thread_func, nullptr);
    host.set_threads(4);
    auto* service = host.filter().exfunc->exec_multi_thread_func;
    ASSERT_NE(service, nullptr);
    // Outside the plug-in's callbacks no host is calling: the service refuses and runs nothing.
    Tally tally(4);
    EXPECT_EQ(service(count_run, &tally, &tally), FALSE);
    EXPECT_EQ(tally.finished.load(), 0);
}

}  // namespace
