// Processor support: the query on this machine, the operating-system SSE test, the QUENLOR_CPU
// caps and the reciprocal estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/kernel_table.h"
#include "common/processor.h"
#include "common/reciprocal.h"
#if QUENLOR_X86_SIMD
#include "common/x86/reciprocal_sse2.h"
#endif

namespace quenlor {
namespace {

#if QUENLOR_X86_SIMD
TEST(ProcessorLevel, AgreesWithTheCompilersFeatureTest) {
    __builtin_cpu_init();
    const bool sse = __builtin_cpu_supports("sse"), sse2 = __builtin_cpu_supports("sse2");
    const bool sse3 = __builtin_cpu_supports("sse3"), avx2 = __builtin_cpu_supports("avx2");
    // All four AVX-512 subsets are required together. A processor with only some of them is
    // expected to be reported at a lower level.
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    const ProcessorSupport s = query_processor();
    // The mode and the instruction set are judged separately. SSE2 without SSE3 raises the
    // instruction set to kSse2 but leaves the mode at kModeSse.
    EXPECT_EQ(s.mode, !sse ? kModeNone : sse3 ? kModeSse3 : kModeSse);
    // The compiler's test also asks the operating system for the AVX and AVX-512 register state.
    EXPECT_EQ(s.isa, !sse2    ? InstructionSet::kPortable
                     : !sse3   ? InstructionSet::kSse2
                     : avx512  ? InstructionSet::kAvx512
                     : avx2    ? InstructionSet::kAvx2
                               : InstructionSet::kSse3);
}
#else
// The mode does not depend on the instruction set: this build reports the highest mode while its
// kernels stay portable.
TEST(ProcessorLevel, PortableBuildOffersBothKernelSetsWithPortableKernels) {
    const ProcessorSupport s = query_processor();
    EXPECT_EQ(s.mode, kModeSse3);
    EXPECT_EQ(s.isa, InstructionSet::kPortable);
}
#endif

TEST(ProcessorLevel, OperatingSystemRunsSseAndKeepsItsSignalHandlers) {
    // The empty braces zero the flags, so the handler is taken from sa_handler.
    struct sigaction mine {
    }, before{}, after{};
    mine.sa_handler = [](int) {};
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGILL, &mine, &before), 0);
    // An EXPECT lets the test go on after a failure, so the caller's handler is still put back
    // below.
    EXPECT_TRUE(os_supports_sse());
    // One call restores the original handler and reads out the one in force after the query, which
    // must still be the test's own.
    sigaction(SIGILL, &before, &after);
    EXPECT_EQ(after.sa_handler, mine.sa_handler) << "the SIGILL handler was not restored";
}

// Sets QUENLOR_CPU for one test and puts the caller's value back afterwards.
class ProcessorCap : public ::testing::Test {
protected:
    void SetUp() override {
        // The text is copied because a later setenv may invalidate the pointer from getenv. The
        // flag tells a variable set to an empty string from one that was not set.
        if (const char* v = std::getenv("QUENLOR_CPU")) saved_ = v, had_ = true;
    }
    void TearDown() override {
        if (had_)
            setenv("QUENLOR_CPU", saved_.c_str(), 1);
        else
            unsetenv("QUENLOR_CPU");
    }
    // A null pointer removes the variable, which is how the unset case of the table is made.
    static void set_cap(const char* v) {
        if (v)
            setenv("QUENLOR_CPU", v, 1);
        else
            unsetenv("QUENLOR_CPU");
    }

private:
    std::string saved_;
    bool had_ = false;
};

TEST_F(ProcessorCap, ValueLimitsTheModeAndTheInstructionSetAndNeverRaisesThem) {
    using enum InstructionSet;
    struct Case {
        const char* value;
        int mode;
        InstructionSet isa;
    };
    // Each word caps one or both results and the lowest cap wins whatever the order, so
    // "avx2,sse3" gives kSse3. "none" limits only the mode and "portable" only the instruction
    // set; unknown words limit nothing.
    const Case cases[] = {{nullptr, kModeSse3, kAvx512},
                          {"none", kModeNone, kAvx512},
                          {"sse", kModeSse, kSse2},
                          {"sse3", kModeSse3, kSse3},
                          {"avx2", kModeSse3, kAvx2},
                          {"avx512", kModeSse3, kAvx512},
                          {"avx2,sse3", kModeSse3, kSse3},
                          {"avx512,avx2", kModeSse3, kAvx2},
                          {"portable", kModeSse3, kPortable},
                          {"sse,portable", kModeSse, kPortable},
                          {"portable,sse3", kModeSse3, kPortable},
                          {"garbage", kModeSse3, kAvx512},
                          {"", kModeSse3, kAvx512},
                          // Blanks, empty words and case: the rule the program warns by too.
                          {"avx2, ", kModeSse3, kAvx2},
                          {" SSE ,portable", kModeSse, kPortable},
                          {",,Avx512,,", kModeSse3, kAvx512},
                          {"sse3, avx3", kModeSse3, kSse3}};
    ProcessorSupport here = query_processor();
    // Without operating-system support for SSE the expected selection drops to the bottom of both
    // scales, whatever the processor offers.
    if (!os_supports_sse()) here = {kModeNone, kPortable};
    for (const Case& c : cases) {
        set_cap(c.value);
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const ProcessorSupport cap = processor_cap(), s = select_processor_support();
        EXPECT_EQ(cap.mode, c.mode);
        EXPECT_EQ(cap.isa, c.isa);
        // Taking the minimum relies on modes and instruction sets being numbered from least to
        // most capable. On an AVX2 machine "avx512" still selects kAvx2, while "sse" selects
        // kSse2.
        EXPECT_EQ(s.mode, std::min(here.mode, c.mode));
        EXPECT_EQ(s.isa, std::min(here.isa, c.isa));
    }
}

// Values a weight sum takes (counts, fractional weights) and floats across the exponent range
// whose reciprocals are normal.
std::vector<float> reciprocal_sweep() {
    // The sweep holds 10 + 4096 + 10 + 20000 = 24116 values, a multiple of four. The SIMD test
    // reads whole groups of four, so a count that breaks this would leave the last values untested
    // there.
    std::vector<float> v;
    for (int count = 1; count <= 10; ++count) v.push_back(float(count));
    for (int i = 1; i <= 4096; ++i) v.push_back(float(i) / 256.0f);
    for (float x : {0.1f, 0.3f, 1.5f, 2.5f, 3.0f, 7.0f, 1.0f + 0x1p-23f, 2.0f - 0x1p-23f, 0x1p-100f, 0x1p100f})
        v.push_back(x);
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> mant(1.0f, 2.0f);
    std::uniform_int_distribution<int> expo(-120, 120);
    // Magnitudes stay between 2^-120 and 2^121, which keeps each reciprocal above the smallest
    // normal float, 2^-126. Signs alternate.
    for (int i = 0; i < 20000; ++i) v.push_back(std::ldexp(mant(rng), expo(rng)) * (i % 2 ? -1.0f : 1.0f));
    return v;
}

TEST(ReciprocalEstimate, IsTheRoundedQuotientWithElevenBitsCleared) {
    for (float x : reciprocal_sweep()) {
        const float r = reciprocal_estimate(x);
        // The mask keeps the sign, the exponent and the top 12 of 23 fraction bits: 1/3 is
        // 0x3EAAAAAB and becomes 0x3EAAA800.
        const std::uint32_t want = std::bit_cast<std::uint32_t>(1.0f / x) & 0xFFFFF800u;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(r), want) << "x " << x;
        // float times float is exact in double.
        const double rel = std::fabs(double(r) * double(x) - 1.0);
        // Clearing 11 bits loses less than 2^-12 of the value, and the limit leaves room for the
        // rounding of the quotient.
        ASSERT_LT(rel, 1.5 * 0x1p-12) << "x " << x;
    }
}

#if QUENLOR_X86_SIMD
TEST(ReciprocalEstimate, SimdFormMatchesScalarBitForBit) {
    const std::vector<float> sweep = reciprocal_sweep();
    for (std::size_t i = 0; i + 4 <= sweep.size(); i += 4) {
        // The aligned store needs a 16-byte boundary, whereas the load is the unaligned form
        // because a group may start anywhere in the vector.
        alignas(16) float out[4];
        _mm_store_ps(out, reciprocal_estimate_ps(_mm_loadu_ps(&sweep[i])));
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[lane]),
                      std::bit_cast<std::uint32_t>(reciprocal_estimate(sweep[i + lane])))
                << "x " << sweep[i + lane] << ", lane " << lane;
    }
}
#endif

}  // namespace
}  // namespace quenlor
