// Registration record and the callbacks the host calls.
#include "entry/filter_entry.h"

#include <iterator>

#include "common/processor.h"
#include "entry/param_derivation.h"
#include "pipeline/frame_driver.h"
#include "platform/host_text.h"
#include "platform/platform.h"

namespace quenlor {
namespace {

// The record below hands the host these counts with bare arrays, so a missing name would be read
// past the end.
static_assert(std::size(kHostText.track) == kTrackCount && std::size(kHostText.check) == kCheckCount);
constexpr int kTrackDefaults[kTrackCount] = {3, 10, 10, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10};
constexpr int kCheckDefaults[kCheckCount] = {0, 0, 0, 0, 0, 0};

QuenlorState g_state = initial_state();

// Releases first, because allocation overwrites the pointers and a repeated init would leak. A
// failed allocation still returns TRUE; memory_ok carries the failure, and apply_settings consults
// it.
QUENLOR_ENTRY_POINT BOOL on_init(FILTER*) {
    QuenlorState& st = g_state;
    release_working_memory(st.mem);
    const ProcessorSupport support = select_processor_support();
    st.processor_mode = support.mode;
    init_kernels(st.kernels, kernel_set_of(support.mode), support.isa);
    st.memory_ok = allocate_working_memory(st.mem);
    return TRUE;
}

// Clearing memory_ok keeps a later update from writing the chroma curve through a null pointer.
QUENLOR_ENTRY_POINT BOOL on_exit(FILTER*) {
    release_working_memory(g_state.mem);
    g_state.memory_ok = false;
    return TRUE;
}

QUENLOR_ENTRY_POINT BOOL on_update(FILTER* fp, int) {
    apply_settings(g_state, fp->track, fp->check);
    return TRUE;
}

QUENLOR_ENTRY_POINT BOOL on_proc(FILTER* fp, FILTER_PROC_INFO* fpip) {
    process_frame(g_state, fp, fpip);
    return TRUE;
}

QUENLOR_ENTRY_POINT BOOL on_save_start(FILTER*, int, int, void*) {
    g_state.cache.reset();
    return TRUE;
}

QUENLOR_ENTRY_POINT BOOL on_window_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void*, FILTER* fp) {
    return handle_window_message(g_state, hwnd, message, wparam, lparam, fp);
}

// Designated initialisers must follow the member order of FILTER_DLL; members left out are zero.
FILTER_DLL g_record = {
    .flag = 0x80000,
    .x = 0,
    .y = 0,
    .name = kHostText.name,
    .track_n = kTrackCount,
    .track_name = kHostText.track,
    .track_default = kTrackDefaults,
    .track_s = kTrackMin,
    .track_e = kTrackMax,
    .check_n = kCheckCount,
    .check_name = kHostText.check,
    .check_default = kCheckDefaults,
    .func_proc = on_proc,
    .func_init = on_init,
    .func_exit = on_exit,
    .func_update = on_update,
    .func_WndProc = on_window_message,
    .func_save_start = on_save_start,
};

}  // namespace

QuenlorState& filter_state() { return g_state; }

// Rebuilds everything derived from the sliders, whichever one moved. The derivations see only the
// copies made by slider_value, while check boxes go on as they came. With the cache emptied,
// nothing stored under earlier settings meets the new ones.
void apply_settings(QuenlorState& st, const int* host_track, const int* check) {
    int track[kTrackCount];
    for (int i = 0; i < kTrackCount; ++i) track[i] = slider_value(host_track, i);
    st.params = derive_filter_params(track, check);
    st.cache.reset();
    // The curve lives in working memory, which is absent after a failed allocation; the ringing
    // tables do not depend on it.
    if (st.memory_ok) build_chroma_curve(track[kTrackGammaCbCr], st.mem.chroma_curve);
    const RingingBand band = derive_ringing_band(track);
    build_ringing_tables(st.ring_tables, band.lower, band.upper, band.smooth);
}

FILTER_DLL* filter_table() { return &g_record; }

}  // namespace quenlor

// C linkage keeps the exported name free of C++ mangling, so it can be looked up as written.
extern "C" QUENLOR_EXPORT QUENLOR_ENTRY_POINT FILTER_DLL* QUENLOR_STDCALL GetFilterTable() { return quenlor::filter_table(); }
