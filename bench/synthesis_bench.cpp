// Synthesis at 720 x 480: the horizontal and vertical inverse levels, the output frame, and
// convert_column on one field column, for both kernel sets (the argument).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "common/layout.h"
#include "kernel_forms.h"
#include "wavelet/synthesis.h"

namespace {

using namespace quenlor;

// The tables of the kernel set in argument 0, fastest forms.
const Kernels& kernels_of(const benchmark::State& state) {
    // Both tables are built on the first call and kept, so later calls only index the array.
    // Argument 0 must therefore be 0 (in-order rounding) or 1 (pairwise truncating).
    static const Kernels sets[2] = {testing::kernels_for(KernelSet::kInOrderRounding),
                                    testing::kernels_for(KernelSet::kPairwiseTruncating)};
    return sets[state.range(0)];
}

constexpr int kW = 720, kH = 480;

// Returns zeroed, 16-byte aligned storage that the caller must release with std::free.
template <class T>
T* aligned(std::size_t count) {
    // The byte count is rounded up to a multiple of the alignment, as aligned_alloc expects: 5
    // floats are 20 bytes, and (20 + 15) / 16 * 16 gives 32.
    auto* p = static_cast<T*>(std::aligned_alloc(16, (count * sizeof(T) + 15) / 16 * 16));
    std::memset(p, 0, count * sizeof(T));
    return p;
}

// Inputs and work space for one benchmark run. Each benchmark builds its own before the timed
// loop, so filling it is not measured.
struct Buffers {
    float* plane = aligned<float>(kPlaneFloats);
    float* column_a = aligned<float>(kColumnFloats);
    float* column_b = aligned<float>(kColumnFloats);
    std::int16_t* output_column = aligned<std::int16_t>(kOutputColumnValues);
    std::vector<std::int16_t> curve = std::vector<std::int16_t>(kChromaCurveEntries);
    std::vector<PIXEL_YC> edit = std::vector<PIXEL_YC>(std::size_t(kW) * kH);
    std::vector<PIXEL_YC> temp = std::vector<PIXEL_YC>(std::size_t(kW) * kH);

    Buffers() {
        // The fixed seed gives every run and both kernel sets the same data, which keeps their
        // times comparable.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> detail(-500.0f, 500.0f);
        for (std::size_t i = 0; i < kPlaneFloats; ++i) plane[i] = detail(rng);
        std::uniform_int_distribution<int> chroma(-2000, 2000), luma(0, 4000);
        for (auto& p : temp)
            p = {static_cast<std::int16_t>(luma(rng)), static_cast<std::int16_t>(chroma(rng)),
                 static_cast<std::int16_t>(chroma(rng))};
        // An identity curve: entry v + kChromaCurveZero holds v, so chroma 0 sits at
        // kChromaCurveZero and negative values come before it.
        for (int v = -4094; v <= 4094; ++v) curve[v + kChromaCurveZero] = static_cast<std::int16_t>(v);
    }
    ~Buffers() {
        std::free(plane);
        std::free(column_a);
        std::free(column_b);
        std::free(output_column);
    }
};

// The inverse transforms are orthogonal, so repeating them on the same plane keeps its values
// in range.
void BM_HorizontalInverseLevel(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        const Kernels& k = kernels_of(state);
        horizontal_inverse_level(k.wavelet, b.plane);
        // Makes the compiler assume the plane is read here, so the stores of an iteration cannot
        // be dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HorizontalInverseLevel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_VerticalInverseLevels(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        const Kernels& k = kernels_of(state);
        vertical_inverse_levels(k.wavelet, b.plane, kW, b.column_a);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VerticalInverseLevels)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SynthesizeOutput(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        synthesize_output(kernels_of(state).convert, b.temp.data(), {b.edit.data(), kW, kH, kW}, 1.0f, 0.5f,
                          state.range(1) != 0, b.plane, b.curve.data());
        benchmark::ClobberMemory();
    }
}
// The product gives four runs, each kernel set with the interpolation flag off and on.
BENCHMARK(BM_SynthesizeOutput)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"set", "interp"})
    ->Unit(benchmark::kMicrosecond);

void BM_ConvertColumn(benchmark::State& state, ConvertColumnFn convert) {
    Buffers b;
    for (auto _ : state) {
        // One field holds every second row, so 480 / 2 = 240 values are converted. Starting 8
        // floats (32 bytes) into the plane keeps the source 16-byte aligned.
        convert(kH / 2, b.output_column, b.plane + 8, 1.0f, 0.5f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kH / 2));
}
// The initialiser registers the runs during static initialisation, as the BENCHMARK macros above
// do; the bool exists only to trigger it.
const bool kRegistered = [] {
    // Here the form comes from the captured function pointer instead of an argument, and the empty
    // setup leaves the default time unit.
    bench::register_forms(
        "ConvertColumn", init_convert_kernels, [](const ConvertKernels& k) { return k.convert_column; },
        BM_ConvertColumn, [](benchmark::internal::Benchmark*) {});
    return true;
}();

}  // namespace
