// Wavelet kernels: every form that runs here at the lengths the filter uses.
// Buffers stay in cache; this times the arithmetic, not the memory traffic of a whole plane
// (plugin_bench's horizontal stages time that).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>

#include "kernel_forms.h"
#include "wavelet/wavelet_kernels.h"

namespace quenlor {
namespace {

// A buffer of n random floats. The seed is n itself, so two buffers of equal length start with
// identical contents.
struct AlignedFloats {
    // The size is passed on unrounded, so n should be a multiple of 4 to fill whole 16-byte units;
    // the lengths registered below all give such sizes.
    explicit AlignedFloats(int n) : p(static_cast<float*>(std::aligned_alloc(16, sizeof(float) * std::size_t(n)))) {
        std::mt19937 rng{std::uint32_t(n)};
        std::uniform_real_distribution<float> value(-2048.0f, 2048.0f);
        for (int i = 0; i < n; ++i) p.get()[i] = value(rng);
    }
    float* get() const { return p.get(); }
    // Memory from aligned_alloc has to go back through free, not the delete that unique_ptr would
    // use by default.
    struct Free {
        void operator()(float* q) const { std::free(q); }
    };
    std::unique_ptr<float, Free> p;
};

void forward(benchmark::State& state, WaveletForwardFn fn) {
    const int n = int(state.range(0));
    AlignedFloats x(n), y(n);
    for (auto _ : state) {
        fn(x.get(), n, y.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The argument m is half the signal length: m = 400 rebuilds 800 values. Items count 2 * m, so
// rates compare directly with the forward runs.
void inverse(benchmark::State& state, WaveletInverseFn fn) {
    const int m = int(state.range(0));
    AlignedFloats c(2 * m), y(2 * m);
    for (auto _ : state) {
        fn(c.get(), m, y.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * m);
}

void copy(benchmark::State& state, CopyFloatsFn fn) {
    const int n = int(state.range(0));
    AlignedFloats src(n), dst(n);
    for (auto _ : state) {
        // The destination comes first, unlike in the two transforms above.
        fn(dst.get(), src.get(), n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// One level down a strip of 32 plane columns (rows 512 floats apart), the strip as the
// horizontal levels walk it; the plane part (100 KB) stays in the second-level cache.
constexpr int kStripWidth = 32, kStripStride = 512;

void forward_columns(benchmark::State& state, WaveletForwardColumnsFn fn) {
    const int n = int(state.range(0));
    // At n = 800 the strip spans 800 * 512 floats, though only 32 in each row are worked on. The
    // scratch holds half the strip, 400 * 32 floats.
    AlignedFloats x(n * kStripStride), scratch(n / 2 * kStripWidth);
    for (auto _ : state) {
        // There is no separate output buffer: the result replaces the strip, and the next
        // iteration transforms it again.
        fn(x.get(), kStripStride, n, kStripWidth, scratch.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n * kStripWidth);
}

void inverse_columns(benchmark::State& state, WaveletInverseColumnsFn fn) {
    const int m = int(state.range(0));
    AlignedFloats c(2 * m * kStripStride), scratch(m * kStripWidth);
    for (auto _ : state) {
        fn(c.get(), kStripStride, m, kStripWidth, scratch.get());
        benchmark::ClobberMemory();
    }
    // Counts only the strip's own values, 800 * 32 = 25600 per iteration at m = 400, not the full
    // row stride.
    state.SetItemsProcessed(state.iterations() * 2 * m * kStripWidth);
}

const bool kRegistered = [] {
    // The returned setup copies the initializer_list but not the numbers behind it, which live
    // until the end of the calling statement. That suffices because register_forms runs the setup
    // before it returns; keeping the result in a variable would leave it dangling.
    auto lengths = [](std::initializer_list<int> ns) {
        return [ns](benchmark::internal::Benchmark* b) {
            for (int n : ns) b->Arg(n);
        };
    };
    bench::register_forms(
        "forward", init_wavelet_kernels, [](const WaveletKernels& k) { return k.forward_step; }, forward,
        lengths({128, 256, 512, 800}));
    bench::register_forms(
        "inverse", init_wavelet_kernels, [](const WaveletKernels& k) { return k.inverse_step; }, inverse,
        lengths({64, 128, 256, 400}));
    bench::register_forms(
        "copy", init_wavelet_kernels, [](const WaveletKernels& k) { return k.copy_floats; }, copy,
        lengths({128, 256, 512}));
    // The column forms run at a single length, 800 rows here and m = 400 for the inverse, which is
    // the same strip.
    bench::register_forms(
        "forward_columns", init_wavelet_kernels, [](const WaveletKernels& k) { return k.forward_columns; },
        forward_columns, lengths({800}));
    bench::register_forms(
        "inverse_columns", init_wavelet_kernels, [](const WaveletKernels& k) { return k.inverse_columns; },
        inverse_columns, lengths({400}));
    return true;
}();

}  // namespace
}  // namespace quenlor
