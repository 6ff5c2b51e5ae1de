// Temporal filter of the luma coefficients: every value of the current frame's plane becomes
// a range-weighted mean over the window's planes, with thresholds per sub-band.
#pragma once

#include <cstdint>

#include "common/layout.h"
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

// temporal_filter cut into pieces that write disjoint values and can run at the same time:
// pieces 0 .. kTemporalBaseStrips - 1 are strips of kTemporalBaseStripPositions positions of
// the upper base band, each with its running row carried down the rows; the others hold
// kTemporalPieceRows rows of every other region. running_row is the piece's own (64 floats,
// only a base strip uses it). Does nothing for a radius outside 1..4.
inline constexpr int kTemporalBaseStripPositions = 16;
inline constexpr int kTemporalBaseStrips = kBasePositions / kTemporalBaseStripPositions;
inline constexpr int kTemporalPieceRows = 32;
inline constexpr int kTemporalPieces = kTemporalBaseStrips + kPlaneRows / kTemporalPieceRows;
void temporal_filter_piece(const TemporalKernels& kernels, int radius, int frame, float* result,
                           const float* const* slot_planes, const std::int32_t* keys, const float* level_threshold_y,
                           float base_threshold_y, bool anime_mode, float* running_row, int piece);

}  // namespace quenlor
