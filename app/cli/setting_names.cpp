/*
 * Maps a setting's registered name to an alias and a help text by scanning one of two constant
 * tables, one for sliders and one for check boxes. Anything not found gives two empty strings,
 * which the settings code treats as having no alias and no description.
 */
#include "setting_names.h"

#include <iterator>

namespace quenlor::cli {

namespace {

struct Entry {
    const char* name;  // as registered
    SettingName text;
};

// Rows are found by name, so their order is free. An alias has to differ, ignoring case, from the
// other names and aliases of its table, because Settings::find rejects a key that matches two
// controls.
constexpr Entry kSliders[] = {
    {"Frame", {"radius", "temporal radius: frames on each side of the current one that the filter compares"}},
    {"KTLY", {"luma-strength", "luma noise reduction: the thresholds under which luma differences count as noise"}},
    {"KTLC", {"chroma-strength", "chroma noise reduction: the threshold for the colour of the low band"}},
    {"GainY", {"luma-gain", "luma gain (contrast) of the output"}},
    {"Ofs-Y", {"luma-offset", "luma offset (brightness) added to the output"}},
    {"GainCb", {"cb-gain", "gain of the blue colour difference"}},
    {"GainCr", {"cr-gain", "gain of the red colour difference"}},
    {"Hue", {"hue", "hue rotation of the colour"}},
    {"γCbCr", {"chroma-gamma", "power curve applied to the colour differences (saturation of weak colours)"}},
    {"RingFrq", {"ringing-frequency", "centre frequency of the ringing band (with ringing reduction)"}},
    {"RingFw", {"ringing-width", "width of the ringing band (with ringing reduction)"}},
    {"RingLv", {"ringing-level", "edge level above which ringing is reduced (with ringing reduction)"}},
    {"CCE-CL", {"cross-colour-level", "threshold of the cross-colour reduction (with cross-colour reduction)"}},
};

constexpr Entry kChecks[] = {
    {"アニメ", {"anime", "anime mode: detail weighting suited to drawn animation"}},
    {"4:1:1→4:2:2補間", {"interpolate-411", "interpolate 4:1:1 chroma (NTSC DV) to 4:2:2 at the output"}},
    {"簡易縦ドット妨害低減", {"dot-crawl", "simple vertical dot-crawl reduction"}},
    {"簡易クロスカラー低減", {"cross-colour", "simple cross-colour reduction (rainbows on fine luma detail)"}},
    {"リンギング低減", {"ringing", "ringing reduction (halos beside edges)"}},
    {"色むら低減", {"colour-blotches", "colour blotch reduction: registered, but it changes nothing"}},
};

}  // namespace

SettingName setting_name(const std::string& filter, bool check_box, const std::string& name) {
    // Another filter may register the same names with other meanings, so the tables answer for
    // this one alone.
    if (filter != "Quenlor") return {"", ""};
    const Entry* begin = check_box ? std::begin(kChecks) : std::begin(kSliders);
    const Entry* end = check_box ? std::end(kChecks) : std::end(kSliders);
    // The comparison is byte for byte, so non-ASCII names must be encoded here as they are in the
    // record.
    for (const Entry* e = begin; e != end; ++e)
        if (name == e->name) return e->text;
    return {"", ""};
}

}  // namespace quenlor::cli
