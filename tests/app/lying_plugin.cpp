// A plug-in whose registration record lies in the way QUENLOR_LYING_RECORD names (counts beyond
// its arrays of two, arrays or names missing, ranges upside down); unset, an honest record of
// two sliders and two check boxes. The host must refuse every lie with a message, never read
// past the arrays.
#include <cstdlib>
#include <cstring>

#include "filter_api.h"

namespace {

const char* g_track_names[2] = {"Strength", "Radius"};
int g_track_default[2] = {5, 1};
int g_track_min[2] = {0, 1};
int g_track_max[2] = {10, 4};
const char* g_check_names[2] = {"Fast", "Fine"};
int g_check_default[2] = {0, 1};
FILTER_DLL g_record;

bool lie(const char* name) {
    const char* v = std::getenv("QUENLOR_LYING_RECORD");
    return v != nullptr && std::strcmp(v, name) == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) FILTER_DLL* GetFilterTable() {
    if (lie("null")) return nullptr;
    g_record = FILTER_DLL{};
    g_record.name = "Lying record";
    g_record.track_n = 2;
    g_record.track_name = g_track_names;
    g_record.track_default = g_track_default;
    g_record.track_s = g_track_min;
    g_record.track_e = g_track_max;
    g_record.check_n = 2;
    g_record.check_name = g_check_names;
    g_record.check_default = g_check_default;
    g_track_names[1] = "Radius";
    g_track_min[1] = 1;
    g_track_max[1] = 4;
    g_track_default[1] = 1;
    if (lie("sliders=100")) g_record.track_n = 100;
    if (lie("sliders=1000000")) g_record.track_n = 1000000;
    if (lie("sliders=2000000000")) g_record.track_n = 2000000000;
    if (lie("sliders=-1")) g_record.track_n = -1;
    if (lie("checks=100")) g_record.check_n = 100;
    if (lie("no-slider-names")) g_record.track_name = nullptr;
    if (lie("no-slider-defaults")) g_record.track_default = nullptr;
    if (lie("no-minima")) g_record.track_s = nullptr;
    if (lie("no-maxima")) g_record.track_e = nullptr;
    if (lie("no-check-names")) g_record.check_name = nullptr;
    if (lie("no-check-defaults")) g_record.check_default = nullptr;
    if (lie("null-name")) g_track_names[1] = nullptr;
    if (lie("min-above-max")) g_track_min[1] = 5, g_track_max[1] = 1, g_track_default[1] = 3;
    if (lie("default-outside")) g_track_default[1] = 9;
    return &g_record;
}
