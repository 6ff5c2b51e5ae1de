// Cost of the temporal filter of the luma coefficients for one frame (all 800 x 512 values),
// by radius, standard and anime, against the same five runs made of the scalar twins.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>

#include "common/layout.h"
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

void BM_TemporalFilter(benchmark::State& state) {
    BenchPlanes& p = planes();
    const int radius = static_cast<int>(state.range(0));
    const bool anime = state.range(1) != 0;
    for (auto _ : state) {
        temporal_filter(radius, kFrame, p.result, p.slot_planes, p.keys, p.level_threshold_y, p.base_threshold_y,
                        anime, p.running);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPlaneFloats);
}
BENCHMARK(BM_TemporalFilter)
    ->ArgNames({"radius", "anime"})
    ->ArgsProduct({{1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

template <int N>
void scalar_filter(BenchPlanes& p, bool anime) {
    const WindowPlanes wp = gather_window_planes(N, kFrame, p.slot_planes, p.keys);
    temporal_mean_base_low_scalar<N>(kPlaneRows, p.result, wp, p.base_threshold_y, p.running);
    temporal_mean_base_high_scalar<N>(kPlaneRows, p.result, wp, p.level_threshold_y[2]);
    for (int level = 3; level >= 1; --level) {
        if (anime)
            temporal_mean_detail_anime_scalar<N>(kPlaneRows, p.result, wp, p.level_threshold_y[level - 1], level);
        else
            temporal_mean_detail_scalar<N>(kPlaneRows, p.result, wp, p.level_threshold_y[level - 1], level);
    }
}

void BM_TemporalFilterScalar(benchmark::State& state) {
    BenchPlanes& p = planes();
    const int radius = static_cast<int>(state.range(0));
    const bool anime = state.range(1) != 0;
    for (auto _ : state) {
        switch (radius) {
        case 1: scalar_filter<1>(p, anime); break;
        case 2: scalar_filter<2>(p, anime); break;
        case 3: scalar_filter<3>(p, anime); break;
        default: scalar_filter<4>(p, anime); break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPlaneFloats);
}
BENCHMARK(BM_TemporalFilterScalar)
    ->ArgNames({"radius", "anime"})
    ->ArgsProduct({{1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
