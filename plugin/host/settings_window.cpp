#include "host/filter_entry.h"

namespace quenlor {

// The settings window adds nothing yet.
BOOL handle_window_message(QuenlorState&, HWND, UINT, WPARAM, LPARAM, FILTER*) { return FALSE; }

}  // namespace quenlor
