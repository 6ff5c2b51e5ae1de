// quenlor preview's answer to the page at 720 x 480, radius 3, as the worker thread gives it:
// a slider change (func_update, the window of 7 analysed afresh, the frame, its RGBA picture), a
// step to the next frame (one frame analysed, the rest from the cache), and one picture's
// conversion to RGBA alone. Run on one core:
//     taskset -c 0 build/bench/preview_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "preview/frame_image.h"
#include "preview/session.h"

namespace {

using quenlor::preview::Session;

// A long noisy clip made on the fly, so that stepping never runs out of frames.
class GeneratedClip : public quenlor::app::ClipSource {
public:
    int width() const override { return 720; }
    int height() const override { return 480; }
    int frame_count() const override { return 1 << 20; }
    void read_frame(int n, PIXEL_YC* dst, int stride) override {
        std::uint32_t s = 0x9E3779B9u * static_cast<std::uint32_t>(n + 1);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 720; ++x) {
                s = s * 1664525u + 1013904223u;
                const int noise = static_cast<int>(s >> 24) - 128;
                PIXEL_YC& p = dst[static_cast<std::ptrdiff_t>(y) * stride + x];
                p.y = static_cast<std::int16_t>(400 + ((x * 5 + y * 3 + n * 7) % 3000) + noise);
                p.cb = static_cast<std::int16_t>(((x - y) % 800) + noise / 4);
                p.cr = static_cast<std::int16_t>(((y * 2 + n) % 800) - 400 + noise / 4);
            }
    }
};

std::unique_ptr<Session> open_session(std::vector<int>& track, std::vector<int>& check) {
    quenlor::preview::Clip clip;
    clip.source = std::make_unique<GeneratedClip>();
    auto session = std::make_unique<Session>(QUENLOR_PLUGIN_PATH, std::move(clip));
    const FILTER_DLL& r = session->record();
    track.assign(r.track_default, r.track_default + r.track_n);  // Frame 3: radius 3
    check.assign(r.check_default, r.check_default + r.check_n);
    session->start(track, check);
    session->show(10);
    return session;
}

void BM_PreviewSliderToFrame(benchmark::State& state) {
    std::vector<int> track, check;
    auto session = open_session(track, check);
    double filter_ms = 0;
    for (auto _ : state) {
        track[1] = track[1] == 10 ? 11 : 10;  // KTLY
        const auto reply = session->change_settings(track, check);
        if (!reply.view || reply.view->fetched.size() != 7) state.SkipWithError("the window was not analysed afresh");
        filter_ms += reply.view ? reply.view->filter_ms : 0;
    }
    state.counters["filter_ms"] = benchmark::Counter(filter_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PreviewSliderToFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewNextFrame(benchmark::State& state) {
    std::vector<int> track, check;
    auto session = open_session(track, check);
    int frame = 10;
    double filter_ms = 0;
    for (auto _ : state) {
        const auto reply = session->show(++frame);
        if (!reply.view || reply.view->fetched.size() != 1) state.SkipWithError("stepping did not reuse the cache");
        filter_ms += reply.view ? reply.view->filter_ms : 0;
    }
    state.counters["filter_ms"] = benchmark::Counter(filter_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PreviewNextFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewPicture(benchmark::State& state) {
    GeneratedClip clip;
    std::vector<PIXEL_YC> frame(720 * 480);
    clip.read_frame(3, frame.data(), 720);
    quenlor::preview::RgbaConverter converter(720, 480);
    for (auto _ : state) benchmark::DoNotOptimize(converter.convert(frame.data(), 720));
}
BENCHMARK(BM_PreviewPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
