// Callbacks' bodies, reachable for tests of the static filter library.
#pragma once

#include "filter_api.h"
#include "pipeline/state.h"

namespace quenlor {

// The state the callbacks work on.
QuenlorState& filter_state();

// The registration record GetFilterTable returns.
FILTER_DLL* filter_table();

// func_update: FilterParams, ChromaCurve and ringing tables from the sliders (each held to its
// range); empties the cache.
void apply_settings(QuenlorState& st, const int* track, const int* check);

// func_WndProc: the settings-window additions.
BOOL handle_window_message(QuenlorState& st, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, FILTER* fp);

}  // namespace quenlor
