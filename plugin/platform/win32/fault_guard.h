// Runs a function under a structured-exception frame that accepts every exception.
#pragma once

namespace quenlor {

// Calls probe; true when it returned, false when it raised any exception (the probe's frames
// are abandoned and the caller's registers restored).
bool runs_without_fault(void (*probe)());

}  // namespace quenlor
