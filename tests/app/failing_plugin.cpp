// A plug-in that passes frames through but narrows the picture at frame 9, which the host
// refuses: the run must fail with the host's message whichever process filters that frame.
// With QUENLOR_FAILING_PLUGIN_KILLS set, it kills its process at frame 9 instead.
#include <signal.h>

#include <cstdlib>

#include "filter_api.h"

namespace {

BOOL proc(FILTER*, FILTER_PROC_INFO* fpip) {
    if (fpip->frame == 9 && std::getenv("QUENLOR_FAILING_PLUGIN_KILLS")) raise(SIGKILL);
    if (fpip->frame == 9) fpip->w -= 2;
    return TRUE;
}

FILTER_DLL g_record = [] {
    FILTER_DLL f{};
    f.name = "Fails at frame 9";
    f.func_proc = proc;
    return f;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) FILTER_DLL* GetFilterTable() { return &g_record; }
