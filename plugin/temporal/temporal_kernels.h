// Range-weighted temporal means over the window's coefficient planes, one form per radius N
// (1..4) with the loop over the frames unrolled.
//
// Every form reads entries 0 .. 2N of the WindowPlanes (entry 2N is the current frame), writes
// only its own region of result and never writes a plane of the window. The thresholds must
// be positive. Planes, result and running row are 16-byte aligned. Every form has the
// arithmetic of the portable one, bit for bit, and serves both kernel sets.
#pragma once

#include "common/kernel_table.h"
#include "common/layout.h"

namespace quenlor {

// Planes standing for the window's frames: before 1, after 1, ..., before N, after N, current.
struct WindowPlanes {
    const float* plane[kMaxWindowFrames];
    int count;  // 2 * radius + 1
};

// The forms of one radius N (1..4).
struct TemporalForms {
    // Base band (positions 0..63), rows 0 .. n/2 - 1. Besides the window, each value weighs
    // the output of the previous row at the same position, kept in running_row (64 floats of
    // scratch, overwritten).
    void (*base_low)(int n, float* result, const WindowPlanes& planes, float t, float* running_row);
    // Base band (positions 0..63), rows n/2 .. n - 1.
    void (*base_high)(int n, float* result, const WindowPlanes& planes, float t);
    // Detail level 1..3 (positions 512 >> level up to 2 * (512 >> level) - 1) of rows
    // 0 .. n - 1: a linear-weight estimate against the current value, then a range-weighted
    // mean with the neighbours judged against that estimate, nearer frames weighing more.
    void (*detail)(int n, float* result, const WindowPlanes& planes, float t, int level);
    // As detail, but an estimate below half the threshold in magnitude is taken as 0, and
    // every distance weighs alike in the final mean.
    void (*detail_anime)(int n, float* result, const WindowPlanes& planes, float t, int level);
    // All n rows at once, as base_low (base_t), base_high (level_t[2]) and detail for levels
    // 3, 2, 1 (level_t[2], [1], [0]) give them; whole_anime with detail_anime.
    void (*whole)(int n, float* result, const WindowPlanes& planes, float base_t, const float* level_t,
                  float* running_row);
    void (*whole_anime)(int n, float* result, const WindowPlanes& planes, float base_t, const float* level_t,
                        float* running_row);
    // The pieces of whole (or whole_anime) that can run at the same time: base_low_positions
    // gives base_low's positions j_begin .. j_end - 1 (multiples of 16), each carrying its own
    // entries of running_row down the rows; rows (rows_anime) gives every other value of rows
    // row_begin .. row_end - 1. Together, over disjoint positions and rows, they write what
    // whole writes, value for value.
    void (*base_low_positions)(int n, int j_begin, int j_end, float* result, const WindowPlanes& planes, float t,
                               float* running_row);
    void (*rows)(int n, int row_begin, int row_end, float* result, const WindowPlanes& planes, const float* level_t);
    void (*rows_anime)(int n, int row_begin, int row_end, float* result, const WindowPlanes& planes,
                       const float* level_t);

    bool operator==(const TemporalForms&) const = default;
};

// The same in both kernel sets; forms[N - 1] serves radius N.
struct TemporalKernels {
    TemporalForms forms[kMaxRadius];

    bool operator==(const TemporalKernels&) const = default;
};
void init_temporal_kernels(TemporalKernels& k, InstructionSet isa);

void init_temporal_kernels_sse2(TemporalKernels& k);
void init_temporal_kernels_avx2(TemporalKernels& k);
void init_temporal_kernels_avx512(TemporalKernels& k);

// Number of base-band positions per row.
inline constexpr int kBasePositions = 64;

}  // namespace quenlor
