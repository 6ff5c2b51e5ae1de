// The record's sliders and check boxes as a host reads them (UTF-8), for tests on every
// platform: no dependency beyond the language.
#pragma once

namespace quenlor::testing {

struct SliderSpec {
    const char* name;
    int def, min, max;
};
inline constexpr SliderSpec kSliders[13] = {
    {"Frame", 3, 1, 4},     {"KTLY", 10, 0, 20},      {"KTLC", 10, 0, 20},     {"GainY", 0, -50, 50},
    {"Ofs-Y", 0, -50, 50},  {"GainCb", 0, -100, 100}, {"GainCr", 0, -100, 100}, {"Hue", 0, -50, 50},
    {"γCbCr", 0, -30, 30},  {"RingFrq", 0, -10, 10},  {"RingFw", 0, -10, 10},   {"RingLv", 10, 0, 20},
    {"CCE-CL", 10, 0, 20},
};

// The check boxes' names as the record gives them.
inline constexpr const char* kAnimeBox = "アニメ";
inline constexpr const char* kInterpolate411Box = "4:1:1→4:2:2補間";
inline constexpr const char* kDotCrawlBox = "簡易縦ドット妨害低減";
inline constexpr const char* kCrossColourBox = "簡易クロスカラー低減";
inline constexpr const char* kRingingBox = "リンギング低減";
inline constexpr const char* kColourBlotchBox = "色むら低減";
inline constexpr const char* kCheckBoxes[6] = {kAnimeBox,       kInterpolate411Box, kDotCrawlBox,
                                               kCrossColourBox, kRingingBox,        kColourBlotchBox};

}  // namespace quenlor::testing
