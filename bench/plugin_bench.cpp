// Cost of one output frame at 720 x 480: the whole func_proc through the plug-in file in
// sequential playback (one new analysis per call), and the four stages it is made of.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "common/working_memory.h"
#include "core/plugin_host.h"
#include "entry/param_derivation.h"
#include "lowband/lowband_colour.h"
#include "support/test_clip.h"
#include "temporal/temporal_filter.h"
#include "wavelet/analysis.h"
#include "wavelet/synthesis.h"

namespace {

using namespace quenlor;

constexpr int kW = 720, kH = 480;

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

int kernel_set_from_env() {
    const char* cpu = std::getenv("QUENLOR_CPU");
    return cpu && std::string(cpu) == "sse" ? 0 : 1;
}

void BM_FuncProcSequential(benchmark::State& state) {
    app::PluginHost host(QUENLOR_PLUGIN_PATH);
    CyclingClip clip;
    host.set_source(&clip);
    host.init();
    host.track()[0] = static_cast<int>(state.range(0));
    host.update();
    int frame = 0;
    for (int i = 0; i < 10; ++i) host.process(frame++);  // warm the cache
    for (auto _ : state) benchmark::DoNotOptimize(host.process(frame++));
    state.SetLabel(std::getenv("QUENLOR_CPU") ? std::getenv("QUENLOR_CPU") : "auto");
    host.exit();
}
BENCHMARK(BM_FuncProcSequential)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// Working memory with all ten slots analysed from noisy frames, as in steady playback.
struct StageFixture {
    WorkingMemory mem{};
    FilterParams params{};
    std::int32_t keys[kSlotCount];
    std::vector<PIXEL_YC> picture, edit, temp;
    int kernel_set = kernel_set_from_env();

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
            analyse(s);
            keys[s] = s;
        }
    }
    ~StageFixture() { release_working_memory(mem); }

    AnalysisSlot slot(int s) const { return {mem.lowband[s], mem.residual[s], mem.coef_plane(s)}; }
    void analyse(int s) {
        analyse_frame(kernel_set, slot(s), picture.data(), kW, kH, kW, {mem.line_even, mem.line_odd, mem.column[0]});
        horizontal_forward_level(kernel_set, mem.coef_plane(s), mem.column[0], mem.column[1]);
    }
};

void BM_StageAnalysis(benchmark::State& state) {
    StageFixture f(3);
    for (auto _ : state) f.analyse(0);
}
BENCHMARK(BM_StageAnalysis)->Unit(benchmark::kMillisecond);

void BM_StageTemporal(benchmark::State& state) {
    StageFixture f(static_cast<int>(state.range(0)));
    const float* planes[kSlotCount];
    for (int s = 0; s < kSlotCount; ++s) planes[s] = f.mem.coef_plane(s);
    for (auto _ : state)
        temporal_filter(f.params.radius, 4, f.mem.result_plane(), planes, f.keys, f.params.level_threshold_y,
                        f.params.base_threshold_y, false, f.mem.column[0]);
}
BENCHMARK(BM_StageTemporal)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_StageLowband(benchmark::State& state) {
    StageFixture f(static_cast<int>(state.range(0)));
    AnalysisSlot slots[kSlotCount];
    for (int s = 0; s < kSlotCount; ++s) slots[s] = f.slot(s);
    const FilterParams& p = f.params;
    for (auto _ : state)
        lowband_colour_filter(p.radius, 4, kSlotCount, {f.temp.data(), kW, kH, kW},
                              {p.lowband_threshold_y, p.lowband_threshold_c, p.gain_y, p.gain_cb, p.gain_cr, p.hue_sin,
                               p.hue_cos},
                              slots);
}
BENCHMARK(BM_StageLowband)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_StageSynthesis(benchmark::State& state) {
    StageFixture f(3);
    float* result = f.mem.result_plane();
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(f.mem.coef_plane(4), f.mem.coef_plane(4) + kPlaneFloats, result);
        state.ResumeTiming();
        horizontal_inverse_level(f.kernel_set, result, f.mem.column[0], f.mem.column[1]);
        vertical_inverse_levels(f.kernel_set, result, kW, f.mem.column[0]);
        synthesize_output(f.kernel_set, f.temp.data(), {f.edit.data(), kW, kH, kW}, f.params.residual_gain_y, f.params.offset_y, false, result,
                          f.mem.chroma_curve, f.mem.output_column);
    }
}
BENCHMARK(BM_StageSynthesis)->Unit(benchmark::kMillisecond);

}  // namespace
