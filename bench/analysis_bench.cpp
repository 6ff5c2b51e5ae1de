// Cost of analysing one 720 x 480 frame, stage by stage: the band split (the fastest form here
// and the portable one), the coefficient plane with its three vertical levels, and the
// horizontal level, the last two for each kernel set (argument 0 or 1) in its fastest forms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common/working_memory.h"
#include "kernel_forms.h"
#include "support/forms.h"
#include "support/test_clip.h"
#include "wavelet/analysis.h"

namespace {

using namespace quenlor;

constexpr int kW = 720, kH = 480;

// Working memory as func_init allocates it, and one noisy frame in a host-sized picture.
struct Fixture {
    Fixture() : clip(kW, kH, 1), picture(std::size_t(kW) * kH) {
        allocate_working_memory(mem);
        clip.fill_noisy(5);
        clip.read_frame(0, picture.data(), kW);
        for (int s = 0; s < kSlotCount; ++s)
            testing::kernels_for(KernelSet::kInOrderRounding)
                .band_split.band_split(picture.data(), kW, kH, kW, mem.lowband[s], mem.residual[s], mem.line_even,
                                       mem.line_odd);
    }
    ~Fixture() { release_working_memory(mem); }
    WorkingMemory mem{};
    testing::MemoryClip clip;
    std::vector<PIXEL_YC> picture;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_BandSplit(benchmark::State& state) {
    Fixture& f = fixture();
    const auto split = testing::kernels_for(KernelSet::kInOrderRounding, state.range(0) != 0).band_split.band_split;
    for (auto _ : state) {
        split(f.picture.data(), kW, kH, kW, f.mem.lowband[0], f.mem.residual[0], f.mem.line_even, f.mem.line_odd);
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(0) == 0 ? "fastest form" : "portable form");
}
BENCHMARK(BM_BandSplit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BuildCoefPlane(benchmark::State& state) {
    Fixture& f = fixture();
    const Kernels k = testing::kernels_for(static_cast<KernelSet>(state.range(0)));
    for (auto _ : state) {
        build_coef_plane(k.plane, k.wavelet, f.mem.residual[0], kW, kH, f.mem.coef_plane(0), f.mem.column[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildCoefPlane)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HorizontalForwardLevel(benchmark::State& state) {
    Fixture& f = fixture();
    const Kernels k = testing::kernels_for(static_cast<KernelSet>(state.range(0)));
    float* plane = f.mem.coef_plane(0);
    build_coef_plane(k.plane, k.wavelet, f.mem.residual[0], kW, kH, plane, f.mem.column[0]);
    const std::vector<float> built(plane, plane + kPlaneFloats);
    for (auto _ : state) {
        // Each pass starts from the built plane, so that repeated levels do not grow without bound.
        state.PauseTiming();
        std::memcpy(plane, built.data(), kPlaneBytes);
        state.ResumeTiming();
        horizontal_forward_level(k.wavelet, plane);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HorizontalForwardLevel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AnalyseFrame(benchmark::State& state) {
    Fixture& f = fixture();
    const Kernels k = testing::kernels_for(static_cast<KernelSet>(state.range(0)));
    const AnalysisSlot slot{f.mem.lowband[0], f.mem.residual[0], f.mem.coef_plane(0)};
    for (auto _ : state) {
        analyse_frame(k.band_split, k.plane, k.wavelet, slot, f.picture.data(), kW, kH, kW,
                      {f.mem.line_even, f.mem.line_odd, f.mem.column[0]});
        horizontal_forward_level(k.wavelet, slot.plane);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AnalyseFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The field gathers of a whole picture into its plane rows (no levels), `block` picture columns
// per call, the slots in turn so that the residual comes from memory.
void BM_GatherPlaneRows(benchmark::State& state, GatherFieldColumnsFn gather) {
    Fixture& f = fixture();
    const int block = static_cast<int>(state.range(0));
    const int n = kH / 2, e = field_margin(kH);
    int s = 0;
    for (auto _ : state) {
        float* plane = f.mem.coef_plane(s) + std::size_t(column_margin(kW)) * kPlaneStride;
        for (int m = 0; m < kW; m += block) {
            float* rows = plane + std::size_t(m) * kPlaneStride;
            gather(f.mem.residual[s] + m, block, n, e, 2 * kImageStride, rows, kPlaneStride);
            gather(f.mem.residual[s] + kImageStride + m, block, n, e, 2 * kImageStride, rows + kPlaneStride / 2,
                   kPlaneStride);
        }
        benchmark::ClobberMemory();
        s = (s + 1) % kSlotCount;
    }
}
const bool kRegistered = [] {
    bench::register_forms(
        "GatherPlaneRows", init_plane_kernels, [](const PlaneKernels& k) { return k.gather_field_columns; },
        BM_GatherPlaneRows,
        [](benchmark::internal::Benchmark* b) { b->Arg(1)->Arg(16)->Arg(48)->Unit(benchmark::kMicrosecond); });
    return true;
}();

}  // namespace
