// Kernel tables. Each kernel family keeps its entry points in a small table of its own (a
// struct of function pointers), filled once at start-up by the family's init function for the
// kernel set and instruction set chosen: the portable forms first, then the forms of each
// instruction set in ascending order, as far as the chosen one. Stages receive the filled
// tables. The x86 forms exist only where the build has them (QUENLOR_X86_SIMD).
#pragma once

#include "common/processor.h"

#ifndef QUENLOR_X86_SIMD
#define QUENLOR_X86_SIMD 0
#endif
