/*
 * Supplies the sentinels and the value printing that the guarded buffers and first_difference use,
 * and adds a seed report to GoogleTest. The report needs no call from a test, since static
 * initialisation installs it.
 */
#include "support/kernel_check.h"

#include <bit>
#include <cstdio>
#include <cstdlib>

namespace quenlor::testing {

template <>
float sentinel<float>() {
    // A quiet NaN with its own payload; it never equals itself under ==, so checks must compare
    // bits.
    return std::bit_cast<float>(std::uint32_t{0x7FC0DEAD});
}
template <>
std::int16_t sentinel<std::int16_t>() {
    return 0x5A5A;
}
template <>
PIXEL_YC sentinel<PIXEL_YC>() {
    return {0x5A5A, 0x5A5A, 0x5A5A};
}
template <>
LineEntry sentinel<LineEntry>() {
    LineEntry e;
    // is_sentinel compares the whole object, so both arrays are filled.
    for (int i = 0; i < 4; ++i) e.upper[i] = e.lower[i] = 0x5A5A;
    return e;
}

std::string describe(float v) {
    char buf[48];
    // Nine significant digits tell finite floats apart; the hex bits also separate NaN payloads.
    std::snprintf(buf, sizeof buf, "%.9g (0x%08X)", double(v), std::bit_cast<std::uint32_t>(v));
    return buf;
}
std::string describe(std::int16_t v) { return std::to_string(v); }
std::string describe(const PIXEL_YC& v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "(%d, %d, %d)", v.y, v.cb, v.cr);
    return buf;
}
std::string describe(const LineEntry& v) {
    std::string s = "upper";
    for (int i = 0; i < 4; ++i) s.append(" ").append(std::to_string(v.upper[i]));
    s += ", lower";
    for (int i = 0; i < 4; ++i) s.append(" ").append(std::to_string(v.lower[i]));
    return s;
}

namespace {

// Names the seed after every failed test, so that the failing inputs can be had again.
class SeedReporter : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (info.result()->Failed())
            std::printf("[   SEED   ] %s.%s ran with QUENLOR_TEST_SEED=%u\n", info.test_suite_name(), info.name(),
                        run_seed());
    }
};

// The bool exists for its initialiser's side effect; Append passes ownership of the listener to
// GoogleTest.
const bool kSeedReporterInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SeedReporter);
    return true;
}();

}  // namespace

}  // namespace quenlor::testing
