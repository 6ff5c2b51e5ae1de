// Cost of the low-band temporal filter and colour adjustment for one 720 x 480 frame (both
// bands), by radius, in every form of the filter that runs here.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "common/layout.h"
#include "kernel_forms.h"
#include "lowband/lowband_colour.h"

namespace {

using namespace quenlor;

constexpr int kW = 720, kH = 480;
constexpr std::size_t kImagePixels = std::size_t(kImageRows) * kImageStride;

// Ten slots of smooth content plus noise, so that the threshold test goes both ways.
struct BenchSlots {
    std::vector<PIXEL_YC> images[2 * kSlotCount];
    AnalysisSlot slot[kSlotCount];
    BenchSlots() {
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> noise(-30, 30);
        for (int i = 0; i < 2 * kSlotCount; ++i) {
            images[i].assign(kImagePixels, PIXEL_YC{});
            const int scale = i < kSlotCount ? 1 : 0;  // residuals are small
            for (int row = 0; row < kH; ++row)
                for (int x = 0; x < kW; ++x)
                    images[i][std::size_t(row) * kImageStride + x] = {
                        static_cast<std::int16_t>(scale * (100 + (x + row) % 800) + noise(rng)),
                        static_cast<std::int16_t>(scale * ((x * 3) % 400 - 200) + noise(rng) / 2),
                        static_cast<std::int16_t>(scale * ((row * 5) % 400 - 200) + noise(rng) / 2)};
        }
        for (int s = 0; s < kSlotCount; ++s) slot[s] = {images[s].data(), images[kSlotCount + s].data(), nullptr};
    }
};

void BM_Lowband(benchmark::State& state, LowbandFilterFn form) {
    static BenchSlots slots;
    std::vector<PIXEL_YC> temp(std::size_t(kW) * kH);
    const double angle = 20.0 / 180.0;
    const LowbandColourParams params{20, 10, 4.0f, 4.0f, 4.0f, float(std::sin(angle)), float(std::cos(angle))};
    const int radius = static_cast<int>(state.range(0));
    for (auto _ : state) {
        lowband_colour_filter(LowbandKernels{form}, radius, 20, 100, {temp.data(), kW, kH, kW}, params, slots.slot);
        benchmark::DoNotOptimize(temp.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

const bool kRegistered = [] {
    bench::register_forms(
        "Lowband", init_lowband_kernels, [](const LowbandKernels& k) { return k.filter; }, BM_Lowband,
        [](benchmark::internal::Benchmark* b) { b->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond); });
    return true;
}();

}  // namespace
