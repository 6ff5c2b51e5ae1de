// Wavelet kernels: each SIMD variant against its scalar twin, bit for bit, at every valid length
// up to and beyond the ones the filter uses; then the transform's known responses in both sets.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "wavelet/wavelet_kernels.h"

namespace quenlor {
namespace {

constexpr std::uint32_t kGuardBits = 0x7FC0DEADu;  // a NaN no kernel produces

// 16-byte aligned floats. With guards, kGuard sentinels sit on each side to catch stray writes;
// without, the allocation is exact so that the sanitizer build catches stray reads.
class FloatArray {
public:
    static constexpr int kGuard = 16;
    FloatArray(int n, bool guarded) : n_(n), guard_(guarded ? kGuard : 0) {
        mem_ = static_cast<float*>(std::aligned_alloc(16, sizeof(float) * std::size_t(n + 2 * guard_)));
        for (int i = 0; i < n + 2 * guard_; ++i) mem_[i] = std::bit_cast<float>(kGuardBits);
    }
    ~FloatArray() { std::free(mem_); }
    FloatArray(const FloatArray&) = delete;
    FloatArray& operator=(const FloatArray&) = delete;

    float* data() { return mem_ + guard_; }
    float& operator[](int i) { return mem_[guard_ + i]; }
    int size() const { return n_; }
    void fill(float v) {
        for (int i = 0; i < n_; ++i) (*this)[i] = v;
    }
    void assign(const std::vector<float>& v) { std::memcpy(data(), v.data(), sizeof(float) * v.size()); }
    // Index of the first overwritten guard (negative: before the data), or 0 when intact.
    int broken_guard() const {
        for (int i = 0; i < guard_; ++i) {
            if (std::bit_cast<std::uint32_t>(mem_[guard_ - 1 - i]) != kGuardBits) return -(i + 1);
            if (std::bit_cast<std::uint32_t>(mem_[guard_ + n_ + i]) != kGuardBits) return n_ + i;
        }
        return 0;
    }

private:
    int n_, guard_;
    float* mem_;
};

// Inputs that stress rounding: ordinary values, magnitudes from 1e-38 (subnormal products) to
// 1e30, zeros of both signs; in "smooth" trials a noisy ramp, so that the detail sums cancel.
std::vector<float> random_signal(int n, std::mt19937& rng, bool smooth) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 9), expo(-126, 100);
    std::vector<float> v(std::size_t(n), 0.0f);
    if (smooth) {
        const float base = unit(rng) * 4096.0f, slope = unit(rng) * 16.0f;
        for (int i = 0; i < n; ++i) v[i] = base + slope * float(i) + unit(rng) * 1e-3f;
        return v;
    }
    for (auto& x : v) {
        switch (kind(rng)) {
            case 0: x = 0.0f; break;
            case 1: x = -0.0f; break;
            case 2: x = std::ldexp(unit(rng), expo(rng)); break;
            case 3: x = unit(rng) * 1e30f; break;
            case 4: x = unit(rng) * 1e-38f; break;
            default: x = unit(rng) * 4096.0f; break;
        }
    }
    return v;
}

// Empty when the arrays agree bit for bit; otherwise the first difference.
std::string first_difference(const float* got, const float* want, int n) {
    if (std::memcmp(got, want, sizeof(float) * std::size_t(n)) == 0) return {};
    for (int i = 0; i < n; ++i) {
        const auto g = std::bit_cast<std::uint32_t>(got[i]), w = std::bit_cast<std::uint32_t>(want[i]);
        if (g != w) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "index %d: got %.9g (0x%08X), twin %.9g (0x%08X)", i, double(got[i]), g,
                          double(want[i]), w);
            return buf;
        }
    }
    return {};
}

bool supports_set(int set) { return set == 0 || __builtin_cpu_supports("sse3"); }

constexpr int kTrials = 6;  // per length: two smooth, four mixed

class WaveletKernelSet : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!supports_set(GetParam())) GTEST_SKIP() << "this processor lacks SSE3";
    }
    int set() const { return GetParam(); }
};

TEST_P(WaveletKernelSet, ForwardStepMatchesScalarTwin) {
    const WaveletForwardFn simd = wavelet_forward_step[set()];
    const WaveletForwardFn twin = set() == 0 ? wavelet_forward_step_scalar0 : wavelet_forward_step_scalar1;
    for (int n = 16; n <= 1024; n += 8) {
        for (int trial = 0; trial < kTrials; ++trial) {
            std::mt19937 rng(std::uint32_t(n * 100 + trial));
            const std::vector<float> input = random_signal(n, rng, trial < 2);
            FloatArray x(n, false), got(n, true), want(n, true);
            x.assign(input);
            simd(x.data(), n, got.data());
            twin(x.data(), n, want.data());
            SCOPED_TRACE(testing::Message() << "set " << set() << ", n " << n << ", trial " << trial);
            EXPECT_EQ(first_difference(got.data(), want.data(), n), "");
            EXPECT_EQ(got.broken_guard(), 0);
            EXPECT_EQ(std::memcmp(x.data(), input.data(), sizeof(float) * input.size()), 0) << "input changed";
            if (HasFailure()) return;
        }
    }
}

TEST_P(WaveletKernelSet, InverseStepMatchesScalarTwin) {
    const WaveletInverseFn simd = wavelet_inverse_step[set()];
    for (int m = 8; m <= 512; m += 4) {
        for (int trial = 0; trial < kTrials; ++trial) {
            std::mt19937 rng(std::uint32_t(m * 100 + trial + 7));
            const std::vector<float> input = random_signal(2 * m, rng, trial < 2);
            FloatArray c(2 * m, false), got(2 * m, true), want(2 * m, true);
            c.assign(input);
            simd(c.data(), m, got.data());
            wavelet_inverse_step_scalar(c.data(), m, want.data());
            SCOPED_TRACE(testing::Message() << "set " << set() << ", m " << m << ", trial " << trial);
            EXPECT_EQ(first_difference(got.data(), want.data(), 2 * m), "");
            EXPECT_EQ(got.broken_guard(), 0);
            EXPECT_EQ(std::memcmp(c.data(), input.data(), sizeof(float) * input.size()), 0) << "input changed";
            if (HasFailure()) return;
        }
    }
}

TEST_P(WaveletKernelSet, CopyMatchesScalarTwin) {
    const CopyFloatsFn simd = copy_floats[set()];
    for (int n = 8; n <= 1024; n += 8) {
        std::mt19937 rng{std::uint32_t(n)};
        const std::vector<float> input = random_signal(n, rng, false);
        FloatArray src(n, false), got(n, true), want(n, true);
        src.assign(input);
        simd(got.data(), src.data(), n);
        copy_floats_scalar(want.data(), src.data(), n);
        SCOPED_TRACE(testing::Message() << "set " << set() << ", n " << n);
        EXPECT_EQ(first_difference(got.data(), want.data(), n), "");
        EXPECT_EQ(got.broken_guard(), 0);
        if (HasFailure()) return;
    }
}

constexpr int kForwardLengths[] = {128, 256, 512, 800};
constexpr int kInverseHalves[] = {64, 128, 256, 400};

TEST_P(WaveletKernelSet, ImpulseReachesLastPairThroughWrapAround) {
    for (int n : kForwardLengths) {
        FloatArray x(n, false), y(n, false);
        x.fill(0.0f);
        x[0] = 1.0f;
        wavelet_forward_step[set()](x.data(), n, y.data());
        std::vector<float> want(std::size_t(n), 0.0f);
        want[0] = kD4H0;
        want[n / 2 - 1] = kD4H2;
        want[n / 2] = kD4H3;
        want[n - 1] = kD4H1;
        for (int i = 0; i < n; ++i) ASSERT_EQ(y[i], want[i]) << "set " << set() << ", n " << n << ", index " << i;
    }
}

TEST_P(WaveletKernelSet, ConstantSignalHasOnlyApproximation) {
    for (int n : kForwardLengths) {
        for (float c : {1.0f, -3.75f, 1000.0f, 4095.0f}) {
            FloatArray x(n, false), y(n, false);
            x.fill(c);
            wavelet_forward_step[set()](x.data(), n, y.data());
            const float approx = float(double(c) * std::sqrt(2.0));
            for (int k = 0; k < n / 2; ++k) {
                ASSERT_NEAR(y[k], approx, 4e-7 * std::fabs(approx)) << "set " << set() << ", n " << n << ", c " << c;
                ASSERT_NEAR(y[n / 2 + k], 0.0f, 6e-8 * std::fabs(c)) << "set " << set() << ", n " << n << ", c " << c;
            }
        }
    }
}

TEST_P(WaveletKernelSet, RampDetailVanishesExceptAtTheJump) {
    for (int n : kForwardLengths) {
        FloatArray x(n, false), y(n, false);
        for (int i = 0; i < n; ++i) x[i] = float(i);
        wavelet_forward_step[set()](x.data(), n, y.data());
        for (int k = n / 2; k < n - 1; ++k)
            ASSERT_NEAR(y[k], 0.0f, 1e-7 * n) << "set " << set() << ", n " << n << ", index " << k;
        // h3 (n-2) - h2 (n-1) + h1 0 - h0 1 = -n / (2 sqrt 2), the other terms cancel.
        EXPECT_NEAR(y[n - 1], -n / (2.0 * std::sqrt(2.0)), 1e-6 * n) << "set " << set() << ", n " << n;
    }
}

TEST_P(WaveletKernelSet, InverseOfSingleApproximationValue) {
    for (int m : kInverseHalves) {
        for (int at : {0, m - 1}) {
            FloatArray c(2 * m, false), y(2 * m, false);
            c.fill(0.0f);
            c[at] = 1.0f;
            wavelet_inverse_step[set()](c.data(), m, y.data());
            std::vector<float> want(std::size_t(2 * m), 0.0f);
            const int base = 2 * at;  // taps h0, h1 at 2·at, 2·at + 1; h2, h3 on the next pair, wrapping
            want[base] = kD4H0;
            want[base + 1] = kD4H1;
            want[(base + 2) % (2 * m)] = kD4H2;
            want[(base + 3) % (2 * m)] = kD4H3;
            for (int i = 0; i < 2 * m; ++i)
                ASSERT_EQ(y[i], want[i]) << "set " << set() << ", m " << m << ", a[" << at << "], index " << i;
        }
    }
}

TEST_P(WaveletKernelSet, InverseUndoesForward) {
    for (int n : kForwardLengths) {
        std::mt19937 rng{std::uint32_t(n)};
        std::uniform_real_distribution<float> value(-2048.0f, 2048.0f);
        FloatArray x(n, false), c(n, false), back(n, false);
        for (int i = 0; i < n; ++i) x[i] = value(rng);
        wavelet_forward_step[set()](x.data(), n, c.data());
        wavelet_inverse_step[set()](c.data(), n / 2, back.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(back[i], x[i], 2048.0 * 5e-7) << "set " << set() << ", n " << n << ", index " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, WaveletKernelSet, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return "Set" + std::to_string(info.param); });

}  // namespace
}  // namespace quenlor
