// quenlor preview's answer to a far jump in a clip file: the session on frame 0, then asked for
// frame QUENLOR_SEEK_FRAME (default 1400) of QUENLOR_SEEK_CLIP, the reader set up as the preview
// command sets it up; and a second jump 700 frames further. Each iteration starts from a fresh
// session. bench/seek_bench.sh makes the
// clip and runs this.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "preview/reader_clip.h"
#include "preview/session.h"
#include "video/video_io.h"

namespace {

using quenlor::preview::Session;
namespace app = quenlor::app;

std::unique_ptr<Session> open_session(const std::string& path) {
    app::InputOptions in;
    in.path = path;
    in.cache_frames = 24;
    std::unique_ptr<app::VideoReader> reader = app::VideoReader::open(in);
    quenlor::preview::Clip clip = quenlor::preview::clip_of_reader(std::move(reader));
    auto session = std::make_unique<Session>(QUENLOR_PLUGIN_PATH, std::move(clip));
    const FILTER_DLL& rec = session->record();
    session->start(std::vector<int>(rec.track_default, rec.track_default + rec.track_n),
                   std::vector<int>(rec.check_default, rec.check_default + rec.check_n));
    return session;
}

// Times the preview's answer to a far frame: the first jump from frame 0, or with `second` a
// jump 700 frames on from it, where the index made for the first is kept.
void preview_jump(benchmark::State& state, bool second) {
    const char* path = std::getenv("QUENLOR_SEEK_CLIP");
    const char* frame = std::getenv("QUENLOR_SEEK_FRAME");
    const int first = frame != nullptr ? std::atoi(frame) : 1400;
    const int target = second ? first + 700 : first;
    if (path == nullptr) {
        state.SkipWithError("set QUENLOR_SEEK_CLIP to a clip file (bench/seek_bench.sh makes one)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto session = open_session(path);
        if (second) session->show(first);
        state.ResumeTiming();
        const auto reply = session->show(target);
        if (!reply.view || reply.view->frame != target) state.SkipWithError("the frame asked for was not shown");
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
}

void BM_PreviewJumpAhead(benchmark::State& state) { preview_jump(state, false); }
BENCHMARK(BM_PreviewJumpAhead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PreviewSecondJump(benchmark::State& state) { preview_jump(state, true); }
BENCHMARK(BM_PreviewSecondJump)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
