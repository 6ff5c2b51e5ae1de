// The host program's own work per 720 x 480 frame: PIXEL_YC pictures into 4:2:0 code planes for
// the writers and code planes into pictures for the readers (interlaced and progressive, 8 and
// 10 bits), each SIMD form against its twin and in row slices on a pool of every core.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/thread_pool.h"
#include "video/yc_pack.h"

namespace {

using namespace quenlor::app;

constexpr int kW = 720, kH = 480;

const char* const kForms[] = {"simd", "scalar twin", "simd on a pool of every core"};

// The pool of form 2, else none.
ThreadPool* pool_of(benchmark::State& state) {
    static ThreadPool pool(available_cores());
    return state.range(2) == 2 ? &pool : nullptr;
}

// Pixels and planes for one run. The fixed seed gives both forms the same input, so their times
// compare directly.
struct Picture {
    std::vector<PIXEL_YC> pixels = std::vector<PIXEL_YC>(std::size_t(kW) * kH);
    // Two bytes a sample, and room for as many chroma samples as luma: 10-bit 4:2:0 fills 1036800
    // of the 1382400 bytes, and 4:2:2 would fill them all.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(std::size_t(kW) * kH * 2 * 2);
    Picture() {
        std::mt19937 rng(7);
        // Luma spans -150 .. 4249 and chroma -2100 .. 2099, a little past the nominal range: at 8
        // bits luma codes run from 8 to 243.
        for (PIXEL_YC& p : pixels)
            p = PIXEL_YC{std::int16_t(rng() % 4400 - 150), std::int16_t(rng() % 4200 - 2100),
                         std::int16_t(rng() % 4200 - 2100)};
    }
    // Lays Y, Cb and Cr end to end in `bytes` without row padding; the pointers hold only while
    // this Picture lives.
    PlaneRefs planes(const PlaneLayout& l) {
        const int bps = l.bit_depth > 8 ? 2 : 1;
        PlaneRefs r;
        r.data[0] = bytes.data();
        r.data[1] = r.data[0] + std::size_t(kW) * kH * bps;
        r.data[2] = r.data[1] + std::size_t(chroma_width(l, kW)) * chroma_height(l, kH) * bps;
        r.linesize[0] = kW * bps;
        r.linesize[1] = r.linesize[2] = chroma_width(l, kW) * bps;
        return r;
    }
};

// Arguments: fields (0, 1), bit depth, form (0 SIMD, 1 scalar twin, 2 SIMD on the pool).
void BM_YcToPlanes420(benchmark::State& state) {
    Picture p;
    const bool fields = state.range(0) != 0;
    const PlaneLayout layout{1, 1, static_cast<int>(state.range(1)), false};
    const PlaneRefs planes = p.planes(layout);
    ThreadPool* pool = pool_of(state);
    for (auto _ : state) {
        if (state.range(2) == 1)
            yc_to_planes_scalar(layout, p.pixels.data(), kW, kW, kH, fields, planes);
        else
            yc_to_planes(layout, p.pixels.data(), kW, kW, kH, fields, planes, pool);
        benchmark::ClobberMemory();
    }
    state.SetLabel(kForms[state.range(2)]);
}
BENCHMARK(BM_YcToPlanes420)->ArgsProduct({{0, 1}, {8, 10}, {0, 1, 2}})->Unit(benchmark::kMicrosecond)->UseRealTime();

// Arguments as above.
void BM_PlanesToYc420(benchmark::State& state) {
    Picture p;
    const bool fields = state.range(0) != 0;
    const PlaneLayout layout{1, 1, static_cast<int>(state.range(1)), false};
    const PlaneRefs planes = p.planes(layout);
    yc_to_planes(layout, p.pixels.data(), kW, kW, kH, fields, planes);
    ThreadPool* pool = pool_of(state);
    for (auto _ : state) {
        if (state.range(2) == 1)
            planes_to_yc_scalar(layout, planes, kW, kH, fields, p.pixels.data(), kW);
        else
            planes_to_yc(layout, planes, kW, kH, fields, p.pixels.data(), kW, pool);
        benchmark::ClobberMemory();
    }
    state.SetLabel(kForms[state.range(2)]);
}
BENCHMARK(BM_PlanesToYc420)->ArgsProduct({{0, 1}, {8, 10}, {0, 1, 2}})->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
