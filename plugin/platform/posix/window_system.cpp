// Window system on POSIX systems: whatever the host offers through EXFUNC::window.
#include "platform/platform.h"

namespace quenlor {

const WINDOW_FUNCS* window_system(const FILTER* fp) {
    return fp != nullptr && fp->exfunc != nullptr ? fp->exfunc->window : nullptr;
}

}  // namespace quenlor
