// Window system on POSIX systems: whatever the host offers.
#include "platform/platform.h"

namespace quenlor {

const WINDOW_FUNCS* window_system(const WINDOW_FUNCS* host_offered) { return host_offered; }

}  // namespace quenlor
