// Cost of the temporal filter of the luma coefficients for one frame (all 800 x 512 values),
// by radius, standard and anime, against the same five runs made of the scalar twins.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>

#include "common/layout.h"
#include "kernel_forms.h"
#include "temporal/temporal_filter.h"
#include "temporal/temporal_kernels.h"

namespace {

using namespace quenlor;

// Ten slot planes of one coefficient field seen through noise, so that some neighbours fall
// inside the thresholds and some outside; frame 14 has its whole window at every radius.
struct BenchPlanes {
    float* block;
    const float* slot_planes[kSlotCount];
    std::int32_t keys[kSlotCount];
    float* result;
    float* running;
    const float level_threshold_y[3] = {101.0f, 80.80000305f, 60.59999847f};
    const float base_threshold_y = 151.0f;

    BenchPlanes() {
        block = static_cast<float*>(std::aligned_alloc(16, (kSlotCount + 2) * kPlaneBytes));
        result = block + kSlotCount * kPlaneFloats;
        running = result + kPlaneFloats;
        std::mt19937 rng(9);
        std::normal_distribution<float> coefficient(0.0f, 150.0f), noise(0.0f, 40.0f);
        for (std::size_t i = 0; i < kPlaneFloats; ++i) {
            const float c = coefficient(rng);
            for (int s = 0; s < kSlotCount; ++s) block[s * kPlaneFloats + i] = c + noise(rng);
        }
        for (int s = 0; s < kSlotCount; ++s) {
            slot_planes[s] = block + s * kPlaneFloats;
            keys[s] = 10 + s;
        }
    }
    ~BenchPlanes() { std::free(block); }
};

BenchPlanes& planes() {
    static BenchPlanes p;
    return p;
}

constexpr int kFrame = 14;

// The driver's five runs in one form of the kernels, for each radius and mode.
void BM_TemporalFilter(benchmark::State& state, const TemporalKernels& kernels) {
    BenchPlanes& p = planes();
    const int radius = static_cast<int>(state.range(0));
    const bool anime = state.range(1) != 0;
    for (auto _ : state) {
        temporal_filter(kernels, radius, kFrame, p.result, p.slot_planes, p.keys, p.level_threshold_y,
                        p.base_threshold_y, anime, p.running);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPlaneFloats);
}

const bool kRegistered = [] {
    bench::register_forms(
        "TemporalFilter", init_temporal_kernels, [](const TemporalKernels& k) { return k; },
        [](benchmark::State& state, const TemporalKernels& k) { BM_TemporalFilter(state, k); },
        [](benchmark::internal::Benchmark* b) {
            b->ArgNames({"radius", "anime"})->ArgsProduct({{1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);
        });
    return true;
}();

}  // namespace
