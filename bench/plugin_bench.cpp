// Cost of one output frame at 720 x 480: the whole func_proc through the plug-in file in
// sequential playback (one new analysis per call), and the stages it is made of, each against
// its memory-traffic floor.
//
// Before the benchmarks run, the program measures this core's read, write and copy bandwidth
// on buffers far larger than the caches. Every stage benchmark states the bytes it reads and
// writes per steady-state frame (counted from the buffers it walks, each once); the report
// adds the floor those bytes take at the measured bandwidths (paired reads and writes at the
// copy rate, the rest at the read or write rate) and the stage's time as a multiple of it.
// Stages rotate through the ten slots as playback does, so their working set is not cached.
// Times are CPU times of the benchmark thread, bandwidths too.
//
//   taskset -c 3 build/bench/plugin_bench [--benchmark_filter=Stage]
//
// The FuncProcThreads cases give func_proc the host's thread service with 1, 2, 4, 8 and all the
// cores this process may run on (its affinity), and time the frame on the wall clock. For them
// the program also measures the read, write and copy bandwidth of all those cores streaming at
// once, and the report adds that floor (floor_all_ms, x_floor_all) and the speed-up over the
// same case on one thread. bench/thread_bench.sh runs them pinned, in rounds.
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <time.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/working_memory.h"
#include "core/plugin_host.h"
#include "entry/param_derivation.h"
#include "lowband/lowband_colour.h"
#include "pipeline/kernels.h"
#include "support/record_names.h"
#include "support/test_clip.h"
#include "temporal/temporal_filter.h"
#include "wavelet/analysis.h"
#include "wavelet/synthesis.h"

namespace {

using namespace quenlor;

constexpr int kW = 720, kH = 480;
constexpr double kPicture = double(kW) * kH * sizeof(PIXEL_YC);  // the w x h area of an image
constexpr double kPlane = double(kPlaneBytes);
constexpr double kPictureRows = double(kW) * kPlaneStride * sizeof(float);  // plane rows of picture columns

// Bytes per second of this core: reading, writing, and copying (bytes copied, each read once
// and written once).
struct Bandwidth {
    double read = 0, write = 0, copy = 0;
};
Bandwidth g_bandwidth;

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Best of several passes over 256 MiB, plain 16-byte loads and stores.
Bandwidth measure_bandwidth() {
    constexpr std::size_t kBytes = std::size_t(256) << 20, kVectors = kBytes / 16;
    auto* a = static_cast<__m128i*>(std::aligned_alloc(64, kBytes));
    auto* b = static_cast<__m128i*>(std::aligned_alloc(64, kBytes));
    std::memset(a, 1, kBytes);
    std::memset(b, 2, kBytes);
    auto best = [&](auto pass) {
        double t = 1e9;
        for (int i = 0; i < 5; ++i) {
            const double s = thread_seconds();
            pass();
            t = std::min(t, thread_seconds() - s);
        }
        return double(kBytes) / t;
    };
    Bandwidth bw;
    bw.read = best([&] {
        __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
        for (std::size_t i = 0; i < kVectors; i += 4) {
            s0 = _mm_add_epi32(s0, _mm_load_si128(a + i));
            s1 = _mm_add_epi32(s1, _mm_load_si128(a + i + 1));
            s2 = _mm_add_epi32(s2, _mm_load_si128(a + i + 2));
            s3 = _mm_add_epi32(s3, _mm_load_si128(a + i + 3));
        }
        benchmark::DoNotOptimize(_mm_cvtsi128_si32(_mm_add_epi32(_mm_add_epi32(s0, s1), _mm_add_epi32(s2, s3))));
    });
    bw.write = best([&] {
        const __m128i v = _mm_set1_epi32(3);
        for (std::size_t i = 0; i < kVectors; ++i) _mm_store_si128(b + i, v);
        benchmark::ClobberMemory();
    });
    bw.copy = best([&] {
        for (std::size_t i = 0; i < kVectors; ++i) _mm_store_si128(b + i, _mm_load_si128(a + i));
        benchmark::ClobberMemory();
    });
    std::free(a);
    std::free(b);
    return bw;
}

// The cores this process may run on.
int allowed_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

// Bytes per second of `threads` threads streaming at once, each over its own share of 512 MiB
// (read, write, copy as above), on the wall clock: best of five passes, each pass ending when
// the last thread is done.
Bandwidth measure_bandwidth_all(int threads) {
    constexpr std::size_t kBytes = std::size_t(512) << 20, kVectors = kBytes / 16;
    auto* a = static_cast<__m128i*>(std::aligned_alloc(64, kBytes));
    auto* b = static_cast<__m128i*>(std::aligned_alloc(64, kBytes));
    std::memset(a, 1, kBytes);
    std::memset(b, 2, kBytes);
    const std::size_t share = kVectors / threads / 4 * 4;
    auto best = [&](auto pass) {
        double t = 1e9;
        for (int round = 0; round < 5; ++round) {
            timespec t0{}, t1{};
            clock_gettime(CLOCK_MONOTONIC, &t0);
            std::vector<std::thread> team;
            for (int i = 0; i < threads; ++i) team.emplace_back(pass, i * share, (i + 1) * share);
            for (std::thread& th : team) th.join();
            clock_gettime(CLOCK_MONOTONIC, &t1);
            t = std::min(t, double(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) * 1e-9);
        }
        return double(share * threads * 16) / t;
    };
    Bandwidth bw;
    bw.read = best([&](std::size_t from, std::size_t to) {
        __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
        for (std::size_t i = from; i < to; i += 4) {
            s0 = _mm_add_epi32(s0, _mm_load_si128(a + i));
            s1 = _mm_add_epi32(s1, _mm_load_si128(a + i + 1));
            s2 = _mm_add_epi32(s2, _mm_load_si128(a + i + 2));
            s3 = _mm_add_epi32(s3, _mm_load_si128(a + i + 3));
        }
        benchmark::DoNotOptimize(_mm_cvtsi128_si32(_mm_add_epi32(_mm_add_epi32(s0, s1), _mm_add_epi32(s2, s3))));
    });
    bw.write = best([&](std::size_t from, std::size_t to) {
        const __m128i v = _mm_set1_epi32(3);
        for (std::size_t i = from; i < to; ++i) _mm_store_si128(b + i, v);
        benchmark::ClobberMemory();
    });
    bw.copy = best([&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) _mm_store_si128(b + i, _mm_load_si128(a + i));
        benchmark::ClobberMemory();
    });
    std::free(a);
    std::free(b);
    return bw;
}
Bandwidth g_bandwidth_all;
int g_all_cores = 1;

// Seconds the traffic takes at the bandwidths bw.
double floor_seconds(double read, double written, const Bandwidth& bw = g_bandwidth) {
    const double paired = std::min(read, written);
    return paired / bw.copy + (read - paired) / bw.read + (written - paired) / bw.write;
}

void set_traffic(benchmark::State& state, double read, double written) {
    state.counters["read_MB"] = read / 1e6;
    state.counters["written_MB"] = written / 1e6;
}

// Adds the floor and the ratio to it to every run that states its traffic; to the thread runs
// the all-core floor and the speed-up over the same case on one thread (when that ran first).
class TrafficReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        std::vector<Run> runs = reports;
        for (Run& run : runs) {
            if (run.iterations == 0) continue;
            const auto threads = run.counters.find("threads");
            const bool wall = threads != run.counters.end();
            const double ms = (wall ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) *
                              benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                              benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (wall && run.run_type == Run::RT_Iteration) {
                const std::string key = run.report_label;
                if (threads->second.value == 1) one_thread_ms_[key] = ms;
                const auto one = one_thread_ms_.find(key);
                if (one != one_thread_ms_.end()) run.counters["speedup"] = one->second / ms;
            }
            const auto r = run.counters.find("read_MB"), w = run.counters.find("written_MB");
            if (r == run.counters.end() || w == run.counters.end()) continue;
            const double floor_ms = floor_seconds(r->second.value * 1e6, w->second.value * 1e6) * 1e3;
            run.counters["floor_ms"] = floor_ms;
            run.counters["x_floor"] = ms / floor_ms;
            if (wall) {
                const double all_ms = floor_seconds(r->second.value * 1e6, w->second.value * 1e6, g_bandwidth_all) * 1e3;
                run.counters["floor_all_ms"] = all_ms;
                run.counters["x_floor_all"] = ms / all_ms;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::map<std::string, double> one_thread_ms_;
};

// An endless clip cycling through 16 noisy frames, so that playback never runs out.
class CyclingClip : public app::ClipSource {
public:
    CyclingClip() : base_(kW, kH, 16) { base_.fill_noisy(11); }
    int width() const override { return kW; }
    int height() const override { return kH; }
    int frame_count() const override { return 1 << 30; }
    void read_frame(int n, PIXEL_YC* dst, int stride) override { base_.read_frame(n % 16, dst, stride); }

private:
    testing::MemoryClip base_;
};

// The tables the plug-in fills here, under the caller's QUENLOR_CPU.
Kernels selected_kernels() {
    const ProcessorSupport s = select_processor_support();
    Kernels k;
    init_kernels(k, kernel_set_of(s.mode), s.isa);
    return k;
}

// Traffic of each stage for one steady-state frame at radius r.
struct Traffic {
    double read, written;
};
constexpr Traffic kBandSplit{kPicture, 2 * kPicture};
constexpr Traffic kCoefPlane{kPicture, kPlane};
constexpr Traffic kHorizontalForward{kPlane, kPlane};
constexpr Traffic temporal_traffic(int r) { return {(2 * r + 1) * kPlane, kPlane}; }
// The window's low bands and residuals, into ycp_temp once.
constexpr Traffic lowband_traffic(int r) { return {(2 * r + 1) * 2 * kPicture, kPicture}; }
constexpr Traffic kHorizontalInverse{kPlane, kPlane};
constexpr Traffic kVerticalInverse{kPictureRows, kPictureRows};
constexpr Traffic kOutput{kPictureRows + kPicture, kPicture};
// The host's copies: the new frame into a fetched picture and the current one into ycp_edit.
constexpr Traffic kHostCopies{2 * kPicture, 2 * kPicture};
constexpr Traffic func_proc_traffic(int r) {
    const Traffic parts[] = {kHostCopies,        kBandSplit,          kCoefPlane,
                             kHorizontalForward, temporal_traffic(r), lowband_traffic(r),
                             kHorizontalInverse, kVerticalInverse,    kOutput};
    Traffic t{0, 0};
    for (const Traffic& p : parts) t.read += p.read, t.written += p.written;
    return t;
}

// Stands for the three pre-filters' boxes at once.
const char kAllPrefilters[] = "all pre-filters";

// func_proc in sequential playback at `radius`, with the check box `box` on (none when null);
// threads > 0: through the host's thread service with that many threads.
void time_func_proc(benchmark::State& state, int radius, const char* box, int threads = 0) {
    // QUENLOR_BENCH_PLUGIN names another build's plug-in file, to time it against this one.
    const char* other = std::getenv("QUENLOR_BENCH_PLUGIN");
    app::PluginHost host(other && *other ? other : QUENLOR_PLUGIN_PATH);
    CyclingClip clip;
    host.set_source(&clip);
    host.set_threads(threads > 0 ? threads : app::PluginHost::kNoThreadService);
    host.init();
    testing::track_value(host, "Frame") = radius;
    if (box == kAllPrefilters) {
        for (const char* b : {testing::kRingingBox, testing::kDotCrawlBox, testing::kCrossColourBox})
            testing::check_value(host, b) = 1;
    } else if (box != nullptr) {
        testing::check_value(host, box) = 1;
    }
    host.update();
    int frame = 0;
    for (int i = 0; i < 10; ++i) host.process(frame++);  // warm the cache
    for (auto _ : state) benchmark::DoNotOptimize(host.process(frame++));
    const char* cpu = std::getenv("QUENLOR_CPU");
    state.SetLabel(std::string(box ? box : "") + (box ? " " : "") + (cpu ? cpu : "auto"));
    host.exit();
}

void BM_FuncProcSequential(benchmark::State& state) {
    const int radius = static_cast<int>(state.range(0));
    time_func_proc(state, radius, nullptr);
    const Traffic t = func_proc_traffic(radius);
    set_traffic(state, t.read, t.written);
}
BENCHMARK(BM_FuncProcSequential)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

// The anime weighting reads and writes what the default does; the pre-filters add passes of
// their own, whose traffic is not counted here, so those runs give the time alone.
void BM_FuncProcAnime(benchmark::State& state) {
    time_func_proc(state, 3, testing::kAnimeBox);
    const Traffic t = func_proc_traffic(3);
    set_traffic(state, t.read, t.written);
}
BENCHMARK(BM_FuncProcAnime)->Unit(benchmark::kMillisecond);

void BM_FuncProcPrefilter(benchmark::State& state, const char* box) { time_func_proc(state, 3, box); }
BENCHMARK_CAPTURE(BM_FuncProcPrefilter, ringing, testing::kRingingBox)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FuncProcPrefilter, dot_crawl, testing::kDotCrawlBox)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FuncProcPrefilter, cross_colour, testing::kCrossColourBox)->Unit(benchmark::kMillisecond);

// func_proc on 1, 2, 4, 8 and all the allowed cores' threads: radius 1..4 (case 0..3) and radius
// 3 with each pre-filter and with all three (cases 4..7), on the wall clock.
void BM_FuncProcThreads(benchmark::State& state) {
    const int c = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
    const char* boxes[] = {testing::kRingingBox, testing::kDotCrawlBox, testing::kCrossColourBox};
    if (c < 4) {
        time_func_proc(state, c + 1, nullptr, threads);
        const Traffic t = func_proc_traffic(c + 1);
        set_traffic(state, t.read, t.written);
        state.SetLabel("radius " + std::to_string(c + 1));
    } else if (c < 7) {
        time_func_proc(state, 3, boxes[c - 4], threads);
        state.SetLabel(std::string("radius 3 ") + boxes[c - 4]);
    } else {
        time_func_proc(state, 3, kAllPrefilters, threads);
        state.SetLabel("radius 3 all pre-filters");
    }
    state.counters["threads"] = threads;
}
void thread_counts(benchmark::internal::Benchmark* b) {
    const int all = allowed_cores();
    for (int c = 0; c < 8; ++c) {
        for (int n : {1, 2, 4, 8})
            if (n < all) b->Args({c, n});
        b->Args({c, all});
    }
}
BENCHMARK(BM_FuncProcThreads)->Apply(thread_counts)->UseRealTime()->Unit(benchmark::kMillisecond);

// Where a frame's time goes on the host's threads: the host's service is wrapped so that each of
// the frame's dispatches (copy of the lent picture, band split, coefficient plane, horizontal
// forward level, temporal filter with low band, horizontal inverse level, vertical inverse levels
// with output, in this order at radius 3 without pre-filters) is timed on the wall clock, and the
// time outside them (the host's own copies, the fetch) too. Counters: the median per frame, ms
// (on a loaded machine the mean is that of a few stalls).
struct DispatchClock {
    decltype(EXFUNC::exec_multi_thread_func) service = nullptr;
    std::vector<std::vector<double>> ms;  // per dispatch index, one per frame
    int index = 0;
    static double now_ms() {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) * 1e3 + t.tv_nsec * 1e-6;
    }
};
DispatchClock g_clock;
BOOL timed_service(MULTI_THREAD_FUNC func, void* param1, void* param2) {
    const double t0 = DispatchClock::now_ms();
    const BOOL ok = g_clock.service(func, param1, param2);
    if (g_clock.ms.size() <= std::size_t(g_clock.index)) g_clock.ms.resize(g_clock.index + 1);
    g_clock.ms[g_clock.index++].push_back(DispatchClock::now_ms() - t0);
    return ok;
}

void BM_FuncProcDispatches(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    app::PluginHost host(QUENLOR_PLUGIN_PATH);
    CyclingClip clip;
    host.set_source(&clip);
    host.set_threads(threads);
    host.init();
    testing::track_value(host, "Frame") = 3;
    host.update();
    int frame = 0;
    for (int i = 0; i < 10; ++i) host.process(frame++);
    g_clock = {};
    g_clock.service = host.filter().exfunc->exec_multi_thread_func;
    host.filter().exfunc->exec_multi_thread_func = timed_service;
    std::vector<double> outside;
    for (auto _ : state) {
        g_clock.index = 0;
        const double t0 = DispatchClock::now_ms();
        benchmark::DoNotOptimize(host.process(frame++));
        double t = DispatchClock::now_ms() - t0;
        for (int i = 0; i < g_clock.index; ++i) t -= g_clock.ms[i].back();
        outside.push_back(t);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    for (std::size_t i = 0; i < g_clock.ms.size(); ++i) state.counters["d" + std::to_string(i)] = median(g_clock.ms[i]);
    state.counters["outside"] = median(outside);
    state.counters["threads"] = threads;
    state.SetLabel("radius 3, ms per dispatch");
    host.exit();
}
BENCHMARK(BM_FuncProcDispatches)->Arg(1)->Arg(8)->Apply([](benchmark::internal::Benchmark* b) { b->Arg(allowed_cores()); })->UseRealTime()->Unit(benchmark::kMillisecond);

// Working memory with all ten slots analysed from noisy frames, as in steady playback. Each
// iteration moves one frame on, so the stages meet the slots as func_proc does.
struct StageFixture {
    WorkingMemory mem{};
    FilterParams params{};
    std::int32_t keys[kSlotCount];
    std::vector<PIXEL_YC> picture, edit, temp;
    Kernels k = selected_kernels();
    int frame = 20;

    explicit StageFixture(int radius) : picture(kW * kH), edit(kW * kH), temp(kW * kH) {
        allocate_working_memory(mem);
        const int track[kTrackCount] = {radius, 10, 10, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10};
        const int check[kCheckCount] = {};
        params = derive_filter_params(track, check);
        build_chroma_curve(0, mem.chroma_curve);
        testing::MemoryClip clip(kW, kH, kSlotCount);
        clip.fill_noisy(5);
        for (int s = 0; s < kSlotCount; ++s) {
            clip.read_frame(s, picture.data(), kW);
            k.band_split.band_split(picture.data(), kW, kH, kW, mem.lowband[s], mem.residual[s], mem.line_even,
                                    mem.line_odd);
            build_coef_plane(k.plane, k.wavelet, mem.residual[s], kW, kH, mem.coef_plane(s), mem.column[0]);
            horizontal_forward_level(k.wavelet, mem.coef_plane(s));
        }
        advance();
    }
    ~StageFixture() { release_working_memory(mem); }

    // The next frame: its window (and one frame more each side) is in the slots.
    void advance() {
        ++frame;
        for (int d = -4; d <= 5; ++d) keys[(frame + d) % kSlotCount] = frame + d;
    }
    int slot() const { return frame % kSlotCount; }
    AnalysisSlot slot_of(int s) const { return {mem.lowband[s], mem.residual[s], mem.coef_plane(s)}; }
};

// Times one step per iteration, a frame further each time.
template <typename Step>
void time_stage(benchmark::State& state, StageFixture& f, Traffic traffic, Step step) {
    for (auto _ : state) {
        step();
        f.advance();
    }
    set_traffic(state, traffic.read, traffic.written);
}

void BM_StageBandSplit(benchmark::State& state) {
    StageFixture f(3);
    time_stage(state, f, kBandSplit, [&] {
        f.k.band_split.band_split(f.picture.data(), kW, kH, kW, f.mem.lowband[f.slot()], f.mem.residual[f.slot()],
                                  f.mem.line_even, f.mem.line_odd);
    });
}
BENCHMARK(BM_StageBandSplit)->Unit(benchmark::kMillisecond);

void BM_StageCoefPlane(benchmark::State& state) {
    StageFixture f(3);
    time_stage(state, f, kCoefPlane, [&] {
        build_coef_plane(f.k.plane, f.k.wavelet, f.mem.residual[f.slot()], kW, kH, f.mem.coef_plane(f.slot()),
                         f.mem.column[0]);
    });
}
BENCHMARK(BM_StageCoefPlane)->Unit(benchmark::kMillisecond);

void BM_StageHorizontalForward(benchmark::State& state) {
    StageFixture f(3);
    time_stage(state, f, kHorizontalForward, [&] {
        horizontal_forward_level(f.k.wavelet, f.mem.coef_plane(f.slot()));
    });
}
BENCHMARK(BM_StageHorizontalForward)->Unit(benchmark::kMillisecond);

void BM_StageTemporal(benchmark::State& state) {
    const int radius = static_cast<int>(state.range(0));
    StageFixture f(radius);
    const float* planes[kSlotCount];
    for (int s = 0; s < kSlotCount; ++s) planes[s] = f.mem.coef_plane(s);
    for (auto _ : state) {
        temporal_filter(f.k.temporal, f.params.radius, f.frame, f.mem.result_plane(), planes, f.keys,
                        f.params.level_threshold_y, f.params.base_threshold_y, state.range(1) != 0, f.mem.column[0]);
        f.advance();
    }
    if (state.range(1) != 0) state.SetLabel("anime");
    set_traffic(state, temporal_traffic(radius).read, temporal_traffic(radius).written);
}
BENCHMARK(BM_StageTemporal)->ArgsProduct({{1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_StageLowband(benchmark::State& state) {
    const int radius = static_cast<int>(state.range(0));
    StageFixture f(radius);
    AnalysisSlot slots[kSlotCount];
    for (int s = 0; s < kSlotCount; ++s) slots[s] = f.slot_of(s);
    const FilterParams& p = f.params;
    for (auto _ : state) {
        lowband_colour_filter(
            f.k.lowband, p.radius, f.frame, 1 << 30, {f.temp.data(), kW, kH, kW},
            {p.lowband_threshold_y, p.lowband_threshold_c, p.gain_y, p.gain_cb, p.gain_cr, p.hue_sin, p.hue_cos},
            slots);
        f.advance();
    }
    set_traffic(state, lowband_traffic(radius).read, lowband_traffic(radius).written);
}
BENCHMARK(BM_StageLowband)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

// The inverse steps work in place; each iteration starts them from a fresh analysed plane.
template <typename Step>
void time_inverse_stage(benchmark::State& state, Traffic traffic, Step step) {
    StageFixture f(3);
    float* result = f.mem.result_plane();
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(f.mem.coef_plane(f.slot()), f.mem.coef_plane(f.slot()) + kPlaneFloats, result);
        state.ResumeTiming();
        step(f, result);
        f.advance();
    }
    set_traffic(state, traffic.read, traffic.written);
}

void BM_StageHorizontalInverse(benchmark::State& state) {
    time_inverse_stage(state, kHorizontalInverse, [](StageFixture& f, float* result) {
        horizontal_inverse_level(f.k.wavelet, result);
    });
}
BENCHMARK(BM_StageHorizontalInverse)->Unit(benchmark::kMillisecond);

void BM_StageVerticalInverse(benchmark::State& state) {
    time_inverse_stage(state, kVerticalInverse, [](StageFixture& f, float* result) {
        vertical_inverse_levels(f.k.wavelet, result, kW, f.mem.column[0]);
    });
}
BENCHMARK(BM_StageVerticalInverse)->Unit(benchmark::kMillisecond);

void BM_StageOutput(benchmark::State& state) {
    StageFixture f(3);
    time_stage(state, f, kOutput, [&] {
        synthesize_output(f.k.convert, f.temp.data(), {f.edit.data(), kW, kH, kW}, f.params.residual_gain_y,
                          f.params.offset_y, false, f.mem.coef_plane(f.slot()), f.mem.chroma_curve);
    });
}
BENCHMARK(BM_StageOutput)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    g_bandwidth = measure_bandwidth();
    std::printf("one core: read %.2f GB/s, write %.2f GB/s, copy %.2f GB/s (bytes copied)\n", g_bandwidth.read / 1e9,
                g_bandwidth.write / 1e9, g_bandwidth.copy / 1e9);
    g_all_cores = allowed_cores();
    g_bandwidth_all = measure_bandwidth_all(g_all_cores);
    char all_cores[160];
    std::snprintf(all_cores, sizeof all_cores, "all %d cores at once: read %.2f GB/s, write %.2f GB/s, copy %.2f GB/s",
                  g_all_cores, g_bandwidth_all.read / 1e9, g_bandwidth_all.write / 1e9, g_bandwidth_all.copy / 1e9);
    std::printf("%s\n", all_cores);
    benchmark::AddCustomContext("bandwidth", all_cores);
    for (auto [key, value] : {std::pair{"all_cores_read_GBps", g_bandwidth_all.read},
                              std::pair{"all_cores_write_GBps", g_bandwidth_all.write},
                              std::pair{"all_cores_copy_GBps", g_bandwidth_all.copy}})
        benchmark::AddCustomContext(key, std::to_string(value / 1e9));
    TrafficReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
