// Processor support: which SIMD level the processor and the operating system provide.
#pragma once

namespace quenlor {

// 0: no usable SSE (frames come out black); 1: SSE, kernel set 0; 2: SSE3, kernel set 1.
enum ProcessorMode : int { kModeNone = 0, kModeSse = 1, kModeSse3 = 2 };

// CPUID leaf 1: 0 without CPUID or SSE, 1 with SSE, 2 with SSE and SSE3.
int query_processor_level();

// True when the operating system executes SSE instructions (an SSE instruction is run with
// SIGILL caught).
bool os_supports_sse();

// Highest mode the user allows through QUENLOR_CPU ("none", "sse", "sse3"); 2 when unset.
// An unknown value is ignored.
int processor_mode_cap();

// The mode func_init fixes for the life of the process.
int select_processor_mode();

}  // namespace quenlor
