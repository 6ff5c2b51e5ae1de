// Wavelet kernels: every form against the portable one, bit for bit, at every valid length up
// to and beyond the ones the filter uses; then the transform's known responses in every form.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "support/kernel_check.h"
#include "wavelet/wavelet_kernels.h"

namespace quenlor {
namespace {

using testing::check_forms;
using testing::first_difference;
using testing::for_each_table;
using Floats = testing::GuardedBuffer<float>;
constexpr auto kExact = Floats::kExact;

// Inputs that stress rounding: ordinary values, magnitudes from 1e-38 (subnormal products) to
// 1e30, zeros of both signs; in "smooth" trials a noisy ramp, so that the detail sums cancel.
std::vector<float> random_signal(int n, std::mt19937& rng, bool smooth) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // The exponents span 2^-126 to 2^100, about 1.3e30. At the low end a factor below 1 already
    // gives a subnormal number.
    std::uniform_int_distribution<int> kind(0, 9), expo(-126, 100);
    std::vector<float> v(std::size_t(n), 0.0f);
    if (smooth) {
        const float base = unit(rng) * 4096.0f, slope = unit(rng) * 16.0f;
        // The detail filter cancels a straight line, so what remains is the small noise and the
        // rounding of the sums. A form that adds its terms in another order then differs in most
        // of the result's bits, not just the last.
        for (int i = 0; i < n; ++i) v[i] = base + slope * float(i) + unit(rng) * 1e-3f;
        return v;
    }
    for (auto& x : v) {
        // Kinds 0 to 4 take one draw in ten each, and the other half of the signal has ordinary
        // magnitudes, so special values usually sit beside normal ones in the same sum.
        switch (kind(rng)) {
            case 0:
                x = 0.0f;
                break;
            case 1:
                x = -0.0f;
                break;
            case 2:
                x = std::ldexp(unit(rng), expo(rng));
                break;
            case 3:
                // At this size products with the filter taps stay well within float range, so sums
                // don't overflow to infinity.
                x = unit(rng) * 1e30f;
                break;
            case 4:
                // The smallest normal float is about 1.18e-38, so these values are subnormal
                // before they are multiplied.
                x = unit(rng) * 1e-38f;
                break;
            default:
                x = unit(rng) * 4096.0f;
                break;
        }
    }
    return v;
}

constexpr int kTrials = 6;  // per length: two smooth, four mixed

TEST(WaveletKernels, ForwardStepMatchesPortableForm) {
    check_forms(
        init_wavelet_kernels, [](const WaveletKernels& k) { return k.forward_step; },
        [](WaveletForwardFn form, WaveletForwardFn portable) {
            for (int n = 16; n <= 1024; n += 8) {
                for (int trial = 0; trial < kTrials; ++trial) {
                    // The seed depends on the length and the trial, so one case can be repeated
                    // alone: length 24, trial 3 always uses 2403.
                    std::mt19937 rng = testing::test_rng(std::uint32_t(n * 100 + trial));
                    const std::vector<float> input = random_signal(n, rng, trial < 2);
                    Floats x(n, kExact), got(n), want(n);
                    x.assign(input);
                    form(x.data(), n, got.data());
                    portable(x.data(), n, want.data());
                    SCOPED_TRACE(::testing::Message() << "n " << n << ", trial " << trial);
                    EXPECT_EQ(first_difference(got.data(), want.data(), n), "");
                    EXPECT_EQ(got.broken_guard(), "");
                    // Bytes are compared, not floats, because a zero whose sign had changed would
                    // pass as equal.
                    EXPECT_EQ(std::memcmp(x.data(), input.data(), sizeof(float) * input.size()), 0) << "input changed";
                    // EXPECT lets the checks above all report for this trial, and then the lambda
                    // stops. A failure from an earlier form counts here too, so later forms end
                    // after their first trial.
                    if (::testing::Test::HasFailure()) return;
                }
            }
        });
}

TEST(WaveletKernels, InverseStepMatchesPortableForm) {
    check_forms(
        init_wavelet_kernels, [](const WaveletKernels& k) { return k.inverse_step; },
        [](WaveletInverseFn form, WaveletInverseFn portable) {
            // m is half the signal: the input holds m approximations followed by m details and the
            // output has 2m floats. Steps of 4 give output lengths from 16 to 1024 in steps of 8,
            // the same as in the forward test.
            for (int m = 8; m <= 512; m += 4) {
                for (int trial = 0; trial < kTrials; ++trial) {
                    std::mt19937 rng = testing::test_rng(std::uint32_t(m * 100 + trial + 7));
                    const std::vector<float> input = random_signal(2 * m, rng, trial < 2);
                    Floats c(2 * m, kExact), got(2 * m), want(2 * m);
                    c.assign(input);
                    form(c.data(), m, got.data());
                    portable(c.data(), m, want.data());
                    SCOPED_TRACE(::testing::Message() << "m " << m << ", trial " << trial);
                    EXPECT_EQ(first_difference(got.data(), want.data(), 2 * m), "");
                    EXPECT_EQ(got.broken_guard(), "");
                    EXPECT_EQ(std::memcmp(c.data(), input.data(), sizeof(float) * input.size()), 0) << "input changed";
                    if (::testing::Test::HasFailure()) return;
                }
            }
        });
}

TEST(WaveletKernels, CopyMatchesPortableForm) {
    check_forms(
        init_wavelet_kernels, [](const WaveletKernels& k) { return k.copy_floats; },
        [](CopyFloatsFn form, CopyFloatsFn portable) {
            for (int n = 8; n <= 1024; n += 8) {
                std::mt19937 rng = testing::test_rng(std::uint32_t(n));
                // The mixed signal contains zeros of both signs and subnormals, which a copy must
                // carry over with their bits intact.
                const std::vector<float> input = random_signal(n, rng, false);
                Floats src(n, kExact), got(n), want(n);
                src.assign(input);
                // Here the destination comes first, unlike in the steps, which take the input
                // first.
                form(got.data(), src.data(), n);
                portable(want.data(), src.data(), n);
                SCOPED_TRACE(::testing::Message() << "n " << n);
                EXPECT_EQ(first_difference(got.data(), want.data(), n), "");
                EXPECT_EQ(got.broken_guard(), "");
                if (::testing::Test::HasFailure()) return;
            }
        });
}

// A strip of columns in rows `stride` floats apart, every column transformed in place as the
// portable step transforms it as a contiguous signal; the floats between the strip's width
// and the stride stay as they were, and scratch is written only within its rows.
struct ColumnCase {
    int length, width, stride;  // length: n for the forward level, m for the inverse
};
// Strides reach from no gap at all, as in 8 by 8, to hundreds of floats, and some, such as 28,
// aren't multiples of 8. The widths are multiples of 8. Length 2 is shorter than the four filter
// taps, so the taps wrap round, and the odd 513 is valid only as an inverse half-length.
constexpr ColumnCase kColumnCases[] = {{800, 16, 512}, {400, 16, 512}, {8, 8, 8}, {12, 24, 28}, {64, 64, 64},
                                       {20, 8, 516},   {2, 16, 20},    {513, 40, 44}};

// The strip is transformed in one call, then checked column by column: each column is gathered
// from the saved input and passed through the one-dimensional step. The saved copy is needed
// because x is overwritten.
template <class Columns, class Step>
void check_columns(Columns columns, Step step, int rows, int scratch_rows, int width, int stride, std::uint32_t seed) {
    std::mt19937 rng = testing::test_rng(seed);
    const std::vector<float> input = random_signal(rows * stride, rng, false);
    // Scratch has exactly scratch_rows x width floats, packed without the stride, so the guard
    // check at the end catches a kernel that uses more.
    Floats x(std::size_t(rows) * stride), scratch(std::size_t(scratch_rows) * width);
    x.assign(input);
    columns(x.data(), stride, width, scratch.data());
    Floats column(rows, kExact), want(rows, kExact);
    for (int j = 0; j < stride; ++j) {
        for (int r = 0; r < rows; ++r) column[r] = input[std::size_t(r) * stride + j];
        if (j < width) step(column.data(), want.data());
        // Columns past the width have no transform, so their expected values are the input itself.
        // This is how the gap up to the stride gets checked.
        const float* w = j < width ? want.data() : column.data();
        for (int r = 0; r < rows; ++r) {
            const float got = x[std::size_t(r) * stride + j];
            ASSERT_TRUE(testing::same_bits(got, w[r]))
                << "column " << j << ", row " << r << ": got " << testing::describe(got) << ", want "
                << testing::describe(w[r]);
        }
    }
    EXPECT_EQ(x.broken_guard(), "");
    EXPECT_EQ(scratch.broken_guard(), "");
}

TEST(WaveletKernels, ColumnLevelsStepEveryColumnInPlace) {
    for_each_table(init_wavelet_kernels, [](const WaveletKernels& k, KernelSet set) {
        WaveletKernels portable{};
        // The reference is the portable table of the same kernel set, because the sets may differ
        // in rounding and only forms within one set are held to equal bits.
        init_wavelet_kernels(portable, set, InstructionSet::kPortable);
        for (const ColumnCase& c : kColumnCases) {
            SCOPED_TRACE(::testing::Message() << "length " << c.length << ", width " << c.width << ", stride " << c.stride);
            // One length serves both directions: the forward level reads it as the signal length
            // and the inverse as half of it. For length 800 the forward strip has 800 rows and 400
            // scratch rows, and the inverse has 1600 and 800.
            const int n = 2 * c.length, m = c.length;
            // The forward level splits the rows into two halves, so it needs an even count.
            if (c.length % 2 == 0) {
                SCOPED_TRACE("forward");
                check_columns([&](float* x, int s, int w, float* t) { k.forward_columns(x, s, c.length, w, t); },
                              [&](const float* in, float* out) { portable.forward_step(in, c.length, out); }, c.length,
                              c.length / 2, c.width, c.stride, std::uint32_t(c.length * 7 + c.width));
            }
            SCOPED_TRACE("inverse");
            check_columns([&](float* x, int s, int w, float* t) { k.inverse_columns(x, s, m, w, t); },
                          [&](const float* in, float* out) { portable.inverse_step(in, m, out); }, n, m, c.width,
                          c.stride, std::uint32_t(c.length * 11 + c.width));
            // The assertions in check_columns leave only that function, so the loop has to look
            // for a failure itself before the next case.
            if (::testing::Test::HasFailure()) return;
        }
    });
}

constexpr int kForwardLengths[] = {128, 256, 512, 800};
// These are the halves of kForwardLengths, in the same order, so both directions are tested on the
// same signal lengths.
constexpr int kInverseHalves[] = {64, 128, 256, 400};

TEST(WaveletKernels, ImpulseReachesLastPairThroughWrapAround) {
    for_each_table(init_wavelet_kernels, [](const WaveletKernels& k, KernelSet) {
        for (int n : kForwardLengths) {
            Floats x(n, kExact), y(n, kExact);
            x.fill(0.0f);
            x[0] = 1.0f;
            k.forward_step(x.data(), n, y.data());
            // Only two output pairs see sample 0. Pair 0 reads it with its first tap, and the last
            // pair reads samples n - 2, n - 1, 0 and 1, so it meets it with the third. Each sum
            // has one nonzero term, so the values are exact.
            std::vector<float> want(std::size_t(n), 0.0f);
            want[0] = kD4H0;
            want[n / 2 - 1] = kD4H2;
            want[n / 2] = kD4H3;
            want[n - 1] = kD4H1;
            for (int i = 0; i < n; ++i) ASSERT_EQ(y[i], want[i]) << "n " << n << ", index " << i;
        }
    });
}

TEST(WaveletKernels, ConstantSignalHasOnlyApproximation) {
    for_each_table(init_wavelet_kernels, [](const WaveletKernels& k, KernelSet) {
        for (int n : kForwardLengths) {
            for (float c : {1.0f, -3.75f, 1000.0f, 4095.0f}) {
                Floats x(n, kExact), y(n, kExact);
                x.fill(c);
                k.forward_step(x.data(), n, y.data());
                // The low-pass taps add up to the square root of 2, so a constant 1000 gives about
                // 1414.21, while the high-pass taps add up to zero. The product is formed in
                // double so that the reference adds just one rounding.
                const float approx = float(double(c) * std::sqrt(2.0));
                for (int i = 0; i < n / 2; ++i) {
                    ASSERT_NEAR(y[i], approx, 4e-7 * std::fabs(approx)) << "n " << n << ", c " << c;
                    ASSERT_NEAR(y[n / 2 + i], 0.0f, 6e-8 * std::fabs(c)) << "n " << n << ", c " << c;
                }
            }
        }
    });
}

TEST(WaveletKernels, RampDetailVanishesExceptAtTheJump) {
    for_each_table(init_wavelet_kernels, [](const WaveletKernels& k, KernelSet) {
        for (int n : kForwardLengths) {
            Floats x(n, kExact), y(n, kExact);
            for (int i = 0; i < n; ++i) x[i] = float(i);
            k.forward_step(x.data(), n, y.data());
            // The last detail is left out because its window wraps from n - 1 back to 0, where the
            // ramp jumps.
            for (int i = n / 2; i < n - 1; ++i) ASSERT_NEAR(y[i], 0.0f, 1e-7 * n) << "n " << n << ", index " << i;
            // h3 (n-2) - h2 (n-1) + h1 0 - h0 1 = -n / (2 sqrt 2), the other terms cancel.
            EXPECT_NEAR(y[n - 1], -n / (2.0 * std::sqrt(2.0)), 1e-6 * n) << "n " << n;
        }
    });
}

TEST(WaveletKernels, InverseOfSingleApproximationValue) {
    for_each_table(init_wavelet_kernels, [](const WaveletKernels& k, KernelSet) {
        for (int m : kInverseHalves) {
            // Position 0 spreads over the first four outputs. The last position wraps: for m 64
            // and index 63 the taps land on outputs 126, 127, 0 and 1.
            for (int at : {0, m - 1}) {
                Floats c(2 * m, kExact), y(2 * m, kExact);
                c.fill(0.0f);
                c[at] = 1.0f;
                k.inverse_step(c.data(), m, y.data());
                std::vector<float> want(std::size_t(2 * m), 0.0f);
                const int base = 2 * at;  // taps h0, h1 at 2·at, 2·at + 1; h2, h3 on the next pair, wrapping
                want[base] = kD4H0;
                want[base + 1] = kD4H1;
                want[(base + 2) % (2 * m)] = kD4H2;
                want[(base + 3) % (2 * m)] = kD4H3;
                for (int i = 0; i < 2 * m; ++i)
                    ASSERT_EQ(y[i], want[i]) << "m " << m << ", a[" << at << "], index " << i;
            }
        }
    });
}

TEST(WaveletKernels, InverseUndoesForward) {
    for_each_table(init_wavelet_kernels, [](const WaveletKernels& k, KernelSet) {
        for (int n : kForwardLengths) {
            std::mt19937 rng = testing::test_rng(std::uint32_t(n));
            std::uniform_real_distribution<float> value(-2048.0f, 2048.0f);
            Floats x(n, kExact), c(n, kExact), back(n, kExact);
            for (int i = 0; i < n; ++i) x[i] = value(rng);
            k.forward_step(x.data(), n, c.data());
            // The forward output is already in the inverse's input order, approximations then
            // details, so it goes in unchanged, with the half-length as the count.
            k.inverse_step(c.data(), n / 2, back.data());
            // Two passes of float rounding keep the result from being exact. The bound is about
            // 0.001, roughly eight float steps at the top of the input range.
            for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], 2048.0 * 5e-7) << "n " << n << ", index " << i;
        }
    });
}

}  // namespace
}  // namespace quenlor
