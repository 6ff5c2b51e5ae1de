// Wavelet kernels: each SIMD variant and its scalar twin at the lengths the filter uses.
// Buffers stay in cache; this times the arithmetic, not the memory traffic of a whole plane.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>

#include "wavelet/wavelet_kernels.h"

namespace quenlor {
namespace {

struct AlignedFloats {
    explicit AlignedFloats(int n) : p(static_cast<float*>(std::aligned_alloc(16, sizeof(float) * std::size_t(n)))) {
        std::mt19937 rng{std::uint32_t(n)};
        std::uniform_real_distribution<float> value(-2048.0f, 2048.0f);
        for (int i = 0; i < n; ++i) p.get()[i] = value(rng);
    }
    float* get() const { return p.get(); }
    struct Free {
        void operator()(float* q) const { std::free(q); }
    };
    std::unique_ptr<float, Free> p;
};

bool unsupported(benchmark::State& state, bool needs_sse3) {
    if (needs_sse3 && !__builtin_cpu_supports("sse3")) {
        state.SkipWithError("this processor lacks SSE3");
        return true;
    }
    return false;
}

void forward(benchmark::State& state, WaveletForwardFn fn, bool needs_sse3) {
    if (unsupported(state, needs_sse3)) return;
    const int n = int(state.range(0));
    AlignedFloats x(n), y(n);
    for (auto _ : state) {
        fn(x.get(), n, y.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void inverse(benchmark::State& state, WaveletInverseFn fn, bool needs_sse3) {
    if (unsupported(state, needs_sse3)) return;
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
        fn(dst.get(), src.get(), n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

#define FORWARD_LENGTHS ->Arg(128)->Arg(256)->Arg(512)->Arg(800)
#define INVERSE_HALVES ->Arg(64)->Arg(128)->Arg(256)->Arg(400)
#define COPY_LENGTHS ->Arg(128)->Arg(256)->Arg(512)

BENCHMARK_CAPTURE(forward, sse, wavelet_forward_step_sse, false) FORWARD_LENGTHS;
BENCHMARK_CAPTURE(forward, scalar0, wavelet_forward_step_scalar0, false) FORWARD_LENGTHS;
BENCHMARK_CAPTURE(forward, sse3, wavelet_forward_step_sse3, true) FORWARD_LENGTHS;
BENCHMARK_CAPTURE(forward, scalar1, wavelet_forward_step_scalar1, false) FORWARD_LENGTHS;
BENCHMARK_CAPTURE(inverse, sse, wavelet_inverse_step_sse, false) INVERSE_HALVES;
BENCHMARK_CAPTURE(inverse, sse3, wavelet_inverse_step_sse3, true) INVERSE_HALVES;
BENCHMARK_CAPTURE(inverse, scalar, wavelet_inverse_step_scalar, false) INVERSE_HALVES;
BENCHMARK_CAPTURE(copy, sse, copy_floats_sse) COPY_LENGTHS;
BENCHMARK_CAPTURE(copy, scalar, copy_floats_scalar) COPY_LENGTHS;

}  // namespace
}  // namespace quenlor
