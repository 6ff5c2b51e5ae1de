// Window system on Windows: the system's own calls, whatever the host offers.
#include "platform/platform.h"

#include <windows.h>

namespace quenlor {
namespace {

const WINDOW_FUNCS kSystemWindows = {CreateWindowExA, CreateFontA, SendMessageA, GetWindow, DeleteObject};

}  // namespace

const WINDOW_FUNCS* window_system(const WINDOW_FUNCS*) { return &kSystemWindows; }

}  // namespace quenlor
