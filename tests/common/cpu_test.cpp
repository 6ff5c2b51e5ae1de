// Processor support: the level query on this machine, the operating-system SSE test, the
// QUENLOR_CPU cap, the reciprocal estimate, and the rule that only *_sse3 objects hold SSE3 code.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/processor.h"
#include "common/reciprocal.h"

namespace quenlor {
namespace {

TEST(ProcessorLevel, AgreesWithTheCompilersFeatureTest) {
    __builtin_cpu_init();
    const int want = !__builtin_cpu_supports("sse") ? 0 : __builtin_cpu_supports("sse3") ? 2 : 1;
    EXPECT_EQ(query_processor_level(), want);
}

TEST(ProcessorLevel, OperatingSystemRunsSseAndKeepsItsSignalHandlers) {
    struct sigaction mine {}, before {}, after {};
    mine.sa_handler = [](int) {};
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGILL, &mine, &before), 0);
    EXPECT_TRUE(os_supports_sse());
    sigaction(SIGILL, &before, &after);
    EXPECT_EQ(after.sa_handler, mine.sa_handler) << "the SIGILL handler was not restored";
}

// Sets QUENLOR_CPU for one test and puts the caller's value back afterwards.
class ProcessorCap : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* v = std::getenv("QUENLOR_CPU")) saved_ = v, had_ = true;
    }
    void TearDown() override {
        if (had_) setenv("QUENLOR_CPU", saved_.c_str(), 1);
        else unsetenv("QUENLOR_CPU");
    }
    static void set_cap(const char* v) {
        if (v) setenv("QUENLOR_CPU", v, 1);
        else unsetenv("QUENLOR_CPU");
    }

private:
    std::string saved_;
    bool had_ = false;
};

TEST_F(ProcessorCap, ValueLimitsTheModeAndNeverRaisesIt) {
    struct Case {
        const char* value;
        int cap;
    };
    const Case cases[] = {{nullptr, kModeSse3}, {"none", kModeNone}, {"sse", kModeSse},
                          {"sse3", kModeSse3}, {"garbage", kModeSse3}, {"", kModeSse3}};
    const int level = os_supports_sse() ? query_processor_level() : 0;
    for (const Case& c : cases) {
        set_cap(c.value);
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(processor_mode_cap(), c.cap);
        EXPECT_EQ(select_processor_mode(), std::min(level, c.cap));
    }
}

// Values a weight sum takes (counts, fractional weights) and floats across the exponent range
// whose reciprocals are normal.
std::vector<float> reciprocal_sweep() {
    std::vector<float> v;
    for (int count = 1; count <= 10; ++count) v.push_back(float(count));
    for (int i = 1; i <= 4096; ++i) v.push_back(float(i) / 256.0f);
    for (float x : {0.1f, 0.3f, 1.5f, 2.5f, 3.0f, 7.0f, 1.0f + 0x1p-23f, 2.0f - 0x1p-23f, 0x1p-100f, 0x1p100f})
        v.push_back(x);
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> mant(1.0f, 2.0f);
    std::uniform_int_distribution<int> expo(-120, 120);
    for (int i = 0; i < 20000; ++i) v.push_back(std::ldexp(mant(rng), expo(rng)) * (i % 2 ? -1.0f : 1.0f));
    return v;
}

TEST(ReciprocalEstimate, IsTheRoundedQuotientWithElevenBitsCleared) {
    for (float x : reciprocal_sweep()) {
        const float r = reciprocal_estimate(x);
        const std::uint32_t want = std::bit_cast<std::uint32_t>(1.0f / x) & 0xFFFFF800u;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(r), want) << "x " << x;
        // float times float is exact in double.
        const double rel = std::fabs(double(r) * double(x) - 1.0);
        ASSERT_LT(rel, 1.5 * 0x1p-12) << "x " << x;
    }
}

TEST(ReciprocalEstimate, SimdFormMatchesScalarBitForBit) {
    const std::vector<float> sweep = reciprocal_sweep();
    for (std::size_t i = 0; i + 4 <= sweep.size(); i += 4) {
        alignas(16) float out[4];
        _mm_store_ps(out, reciprocal_estimate_ps(_mm_loadu_ps(&sweep[i])));
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[lane]), std::bit_cast<std::uint32_t>(reciprocal_estimate(sweep[i + lane])))
                << "x " << sweep[i + lane] << ", lane " << lane;
    }
}

// Every object of the filter library except the *_sse3 ones must run on a processor with SSE2
// only, so none may contain an SSE3 instruction.
TEST(InstructionSets, OnlySse3ObjectsHoldSse3Instructions) {
    const std::filesystem::path archive =
        std::filesystem::path(QUENLOR_PLUGIN_PATH).parent_path() / "plugin" / "libquenlor_filter.a";
    ASSERT_TRUE(std::filesystem::exists(archive)) << archive;
    if (std::system("objdump --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "objdump is not installed";

    const std::string cmd = "objdump -d --no-show-raw-insn '" + archive.string() + "' 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    const std::set<std::string> sse3 = {"addsubps", "addsubpd", "haddps",   "haddpd",   "hsubps",
                                        "hsubpd",   "lddqu",    "movddup",  "movshdup", "movsldup",
                                        "fisttp",   "fisttps",  "fisttpl",  "fisttpll", "monitor", "mwait"};
    // objdump opens each archive member with "NAME.o:     file format ...".
    const std::string member_tag = ":     file format";
    std::string object, offences;
    std::set<std::string> objects;
    bool baseline = false, sse3_seen_in_kernel_set_1 = false;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, pipe)) {
        const std::string line(buf);
        const auto tag = line.find(member_tag);
        if (tag != std::string::npos && tag >= 2 && line.compare(tag - 2, 2, ".o") == 0) {
            object = line.substr(0, tag);
            baseline = object.find("_sse3.") == std::string::npos;
            objects.insert(object);
            continue;
        }
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::istringstream insn(line.substr(tab + 1));
        std::string mnemonic;
        insn >> mnemonic;
        if (!sse3.count(mnemonic)) continue;
        if (baseline) offences += "  " + object + ": " + line;
        if (object == "wavelet_kernels_sse3.cpp.o") sse3_seen_in_kernel_set_1 = true;
    }
    ASSERT_EQ(pclose(pipe), 0) << cmd;
    // The scan must have seen both wavelet kernel sets, and recognised the SSE3 code of set 1.
    ASSERT_TRUE(objects.count("wavelet_kernels_sse.cpp.o")) << "no kernel set 0 object in " << archive;
    EXPECT_TRUE(sse3_seen_in_kernel_set_1) << "no SSE3 instruction recognised in wavelet_kernels_sse3.cpp.o";
    EXPECT_EQ(offences, "") << "SSE3 instructions outside *_sse3 objects (" << objects.size() << " objects read)";
}

}  // namespace
}  // namespace quenlor
