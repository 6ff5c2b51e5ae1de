// What the filter needs from the operating system it runs on, one implementation per system:
// posix/ for our Linux host, win32/ for the Windows host. The build picks one folder. Each
// folder also holds the system's os_supports_sse (declared with the processor query in
// common/processor.h).
#pragma once

#include "filter_api.h"

// The Windows host calls into the plug-in on a stack aligned to 4 bytes only, while the
// compiler keeps SSE values on the stack assuming 16. Every function the host or the system
// calls directly realigns the stack on entry.
#if defined(__i386__)
#define QUENLOR_ENTRY_POINT __attribute__((force_align_arg_pointer))
#else
#define QUENLOR_ENTRY_POINT
#endif

// The exported GetFilterTable: undecorated name by the export list of each system.
#if defined(_WIN32)
#define QUENLOR_EXPORT
#else
#define QUENLOR_EXPORT __attribute__((visibility("default")))
#endif

namespace quenlor {

// The window system for the settings window: the system's own on Windows; elsewhere the table
// the host offers (null when it offers none).
const WINDOW_FUNCS* window_system(const WINDOW_FUNCS* host_offered);

}  // namespace quenlor
