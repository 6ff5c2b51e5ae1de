// A plug-in that leaves every frame as the host hands it over: running `quenlor run` with it
// times everything but the filter (decoding, conversion, the host's copies, encoding), which
// bench/compare.sh subtracts to get the filter's own time.
#include "filter_api.h"

namespace {

BOOL proc(FILTER*, FILTER_PROC_INFO*) { return TRUE; }

FILTER_DLL g_record = [] {
    FILTER_DLL f{};
    f.name = "Pass-through";
    f.func_proc = proc;
    return f;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) FILTER_DLL* GetFilterTable() { return &g_record; }
