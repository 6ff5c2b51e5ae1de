// Range-weighted temporal means over the window's coefficient planes, one form per radius N
// (1..4) with the loop over the frames unrolled.
//
// Every form reads entries 0 .. 2N of the WindowPlanes (entry 2N is the current frame), writes
// only its own region of result and never writes a plane of the window. The thresholds must
// be positive. The SIMD forms need 16-byte aligned planes, result and running row; they use
// only 4-wide single precision, so the same code serves every kernel set. Each has a scalar
// twin (suffix _scalar) with the same arithmetic, bit for bit.
#pragma once

#include "temporal/temporal_filter.h"

namespace quenlor {

// Base band (positions 0..63), rows 0 .. n/2 - 1. Besides the window, each value weighs the
// output of the previous row at the same position, kept in running_row (64 floats of scratch,
// overwritten).
template <int N>
void temporal_mean_base_low(int n, float* result, const WindowPlanes& planes, float t, float* running_row);

// Base band (positions 0..63), rows n/2 .. n - 1.
template <int N>
void temporal_mean_base_high(int n, float* result, const WindowPlanes& planes, float t);

// Detail level 1..3 (positions 512 >> level up to 2 * (512 >> level) - 1) of rows 0 .. n - 1:
// a linear-weight estimate against the current value, then a range-weighted mean with the
// neighbours judged against that estimate, nearer frames weighing more.
template <int N>
void temporal_mean_detail(int n, float* result, const WindowPlanes& planes, float t, int level);

// As temporal_mean_detail, but an estimate below half the threshold in magnitude is taken as
// 0, and every distance weighs alike in the final mean.
template <int N>
void temporal_mean_detail_anime(int n, float* result, const WindowPlanes& planes, float t, int level);

template <int N>
void temporal_mean_base_low_scalar(int n, float* result, const WindowPlanes& planes, float t, float* running_row);
template <int N>
void temporal_mean_base_high_scalar(int n, float* result, const WindowPlanes& planes, float t);
template <int N>
void temporal_mean_detail_scalar(int n, float* result, const WindowPlanes& planes, float t, int level);
template <int N>
void temporal_mean_detail_anime_scalar(int n, float* result, const WindowPlanes& planes, float t, int level);

// Number of base-band positions per row.
inline constexpr int kBasePositions = 64;

}  // namespace quenlor
