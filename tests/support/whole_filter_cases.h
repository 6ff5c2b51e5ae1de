// The whole-filter checksum cases: settings with the recorded output checksum per kernel set,
// and full- and odd-size clips with one checksum per frame. The Linux tests check them through
// the Linux plug-in, the Win32 test host through the Windows DLL. The clips are
// MemoryClip::fill_noisy of the sizes and seeds below; a checksum is FNV-1a over the bytes of
// the visible pixels of the output, row by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/record_names.h"

namespace quenlor::testing {

struct ClipSpec {
    int w, h, frames;
    std::uint32_t seed;
};

// The clip of kSettings: its checksum covers every output frame in playback order.
inline constexpr ClipSpec kSettingsClip = {48, 32, 6, 2024};

inline constexpr std::uint64_t kFnvBasis = 1469598103934665603ull;
inline std::uint64_t fnv1a(std::uint64_t hash, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

struct Setting {
    const char* name;
    std::vector<std::pair<const char*, int>> tracks;  // slider name, value
    std::vector<const char*> checks;                  // check boxes switched on
    std::uint64_t set0, set1;                         // recorded checksums per kernel set
};

// Recorded once every stage matched its scalar twin bit for bit, and found the same in the
// optimised g++ build, the sanitizer (debug) build and a clang build. The filter's arithmetic
// is fixed, so these change only with a deliberate change of its output; re-record them then
// (QUENLOR_PRINT_CHECKSUMS=1 prints the values) and say why in the commit.
inline const Setting kSettings[] = {
    {"defaults", {}, {}, 0x9e3541378d20186full, 0x4831abb7570c9606ull},
    {"radius1", {{"Frame", 1}}, {}, 0x65baa38dac3a70d9ull, 0x19da97072b3c6a1full},
    {"radius2", {{"Frame", 2}}, {}, 0xd6dc067e48f988f8ull, 0xbc1b29a472dc63e1ull},
    {"radius4", {{"Frame", 4}}, {}, 0xfd3137d2e250ca4full, 0xb474cc98e814de74ull},
    {"anime", {}, {kAnimeBox}, 0xc206dfe9a0bb3500ull, 0xd62ead441bc78083ull},
    {"anime_radius4", {{"Frame", 4}}, {kAnimeBox}, 0x60004cebc4694926ull, 0x267c472da4119605ull},
    {"interpolate411", {}, {kInterpolate411Box}, 0xf971bbc3da139b70ull, 0x7e5e9e54408436a5ull},
    {"colour",
     {{"GainY", 25}, {"Ofs-Y", -7}, {"GainCb", 60}, {"GainCr", -40}, {"Hue", 33}, {"γCbCr", 20}},
     {},
     0x9309b4de419c35d8ull,
     0xca68e66d38e365bfull},
    {"strong", {{"KTLY", 20}, {"KTLC", 20}}, {}, 0xfdd7cadfcfc9e672ull, 0x95a6b62098588c05ull},
    {"dot_crawl", {}, {kDotCrawlBox}, 0xc230623a687685a4ull, 0x1c9afd18c985c8d4ull},
    {"cross_colour", {{"CCE-CL", 14}}, {kCrossColourBox}, 0xcfcff999ed5d07a8ull, 0x11259e1f009e11a1ull},
    {"ringing",
     {{"RingFrq", 3}, {"RingFw", -2}, {"RingLv", 6}},
     {kRingingBox},
     0x84efe5f8990c5baaull,
     0x0598f76af0876aa4ull},
    {"all_prefilters",
     {},
     {kDotCrawlBox, kCrossColourBox, kRingingBox},
     0xff2cedffcda79153ull,
     0xddd7f65ab65b35fcull},
};

// The host's thread service: the checksums hold for every number of threads. kSettings is checked
// at each of these and at the machine's own count; 0 is a host without the service (the slot
// null, as in hosts older than it). The frame checksums of full and odd sizes, slow, run in full
// at one thread, with no service and at the machine's count.
inline constexpr int kNoThreadService = 0;
inline constexpr int kCheckedThreadCounts[] = {kNoThreadService, 1, 2, 3, 8};
inline bool full_size_thread_count(int threads, int machine) {
    return threads == 1 || threads == kNoThreadService || threads == machine;
}
// kCheckedThreadCounts and `machine`, each once.
inline std::vector<int> checked_thread_counts(int machine) {
    std::vector<int> counts(std::begin(kCheckedThreadCounts), std::end(kCheckedThreadCounts));
    bool listed = false;
    for (int n : counts) listed = listed || n == machine;
    if (!listed) counts.push_back(machine);
    return counts;
}
inline std::string thread_count_name(int threads) {
    return threads == kNoThreadService ? "no_service" : "threads_" + std::to_string(threads);
}

inline const Setting& setting(std::string_view name) {
    for (const Setting& s : kSettings)
        if (name == s.name) return s;
    throw std::invalid_argument("no setting " + std::string(name));
}

// Full-size and odd-size pictures, one checksum per output frame, so that a failure names the
// frame. 718 x 470 is padded to 720 x 480 while a frame is processed, so the padding columns
// and rows take part in every stage.
inline constexpr int kFrameSumsFrames = 4;
inline constexpr std::uint32_t kFrameSumsSeed = 720;
struct FrameSums {
    int w, h;
    const char* setting;
    std::uint64_t set0[kFrameSumsFrames], set1[kFrameSumsFrames];
};
inline const FrameSums kFrameSums[] = {
    {720, 480, "defaults",
     {0x9a1a8c620dcd6160ull, 0xe92a9eb108ccdeb7ull, 0x2c65a97d2b226684ull, 0xdc4ac1c68aadc896ull},
     {0x9d4bdd83f6f72c83ull, 0xd1eb52d2383c58f3ull, 0x8c4ed43fce18f16aull, 0xb24333d2a5501850ull},
    },
    {720, 480, "all_prefilters",
     {0x92a27e872c93fe11ull, 0xeb0419368eee8420ull, 0x612250d25ad0b0e6ull, 0xe52d3ae0b79406efull},
     {0x2f1e52d3285c555dull, 0xf7e804b82348b0e1ull, 0x787d3dbdcd7116ccull, 0x63180a3c1bf9c0c6ull},
    },
    {720, 480, "anime",
     {0x420c58ab2f0942cdull, 0xffc41ef6705e4936ull, 0xa7349ab9655c8ef9ull, 0xc8c563b220f1639full},
     {0xe653606e6d3d8e58ull, 0x3ffb30f05c98ad7dull, 0x8afc994052d8ee92ull, 0x8ee25bc4ec1f95afull},
    },
    {720, 480, "interpolate411",
     {0x075449c6705c8aa7ull, 0x55f5185c108e36ddull, 0x71c88c1ab81556b6ull, 0xdc92f42c46efb348ull},
     {0x756fbaba82317d94ull, 0x5830ff4435bc2fb5ull, 0xe6536b98351e5ec0ull, 0x02b351392a82612aull},
    },
    {718, 470, "defaults",
     {0xa4e3d4dff4cfc8cfull, 0x7ea4f7bc675709d7ull, 0xc36dbf7394e64f4aull, 0x497000f174677d46ull},
     {0xdcde07d953d7a2ceull, 0x9c594530c93d583dull, 0xefe71ecec47c2d08ull, 0xd702655dada0abf2ull},
    },
    {718, 470, "all_prefilters",
     {0xf539fd4db8deba3cull, 0xae49df1050062abaull, 0x19d796b205d2aa32ull, 0xa266f8047f7afc94ull},
     {0xec39b9624fc2d7ddull, 0xe6b81a7875aa6ffbull, 0x6f9f86cebec2775full, 0x495dbe4a32f74af3ull},
    },
    {718, 470, "anime",
     {0x585b46894475403eull, 0xae153db1fd46d9aaull, 0x3b2414718c15b8ccull, 0xaebf56935b098576ull},
     {0x9a62ba0bb07d1845ull, 0x08912f330f8f7820ull, 0x63f036a2b4728504ull, 0x7bf38470cf7e56bcull},
    },
    {718, 470, "interpolate411",
     {0x0f0889a3e9d2ec7bull, 0x81c421b6ef3e39b8ull, 0x9ea8ad46197d8bd5ull, 0x8dd70691cd09f996ull},
     {0x395ab4656e1a8abeull, 0x4e8ea39dac03a592ull, 0x3ed567c9e09e98afull, 0xd92eb941952b0336ull},
    },
};

}  // namespace quenlor::testing
