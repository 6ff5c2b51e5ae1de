// Temporal filter of the luma coefficients: every value of the current frame's plane becomes
// a range-weighted mean over the window's planes, with thresholds per sub-band.
#pragma once

#include <cstdint>

#include "temporal/temporal_kernels.h"

namespace quenlor {

// Missing earlier frames are mirrored about frame 0; anything not in its slot is replaced
// by the current plane.
WindowPlanes gather_window_planes(int radius, int frame, const float* const* slot_planes, const std::int32_t* keys);

// Writes all 800 x 512 values of result. running_row: 64 aligned floats of scratch.
// Does nothing for a radius outside 1..4.
void temporal_filter(const TemporalKernels& kernels, int radius, int frame, float* result,
                     const float* const* slot_planes, const std::int32_t* keys, const float* level_threshold_y,
                     float base_threshold_y, bool anime_mode, float* running_row);

}  // namespace quenlor
