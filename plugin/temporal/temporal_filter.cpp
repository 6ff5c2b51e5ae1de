/*
 * Resolves a frame number and radius to the planes of the surrounding window, then runs the kernel
 * form for that radius, either over the whole plane or for one piece of it. Both entry points
 * gather the window in the same way, so the pieces together give the values of the whole run.
 */
#include "temporal/temporal_filter.h"

#include "common/layout.h"
#include "temporal/temporal_kernels.h"

namespace quenlor {
WindowPlanes gather_window_planes(int radius, int frame, const float* const* slot_planes, const std::int32_t* keys) {
    WindowPlanes wp{};
    const float* current = slot_planes[slot_of(frame)];
    for (int k = 1; k <= radius; ++k) {
        // Frame 1 at k = 3 gives -2, mirrored to frame 2, so near the start one plane can fill two
        // entries and weigh twice.
        const int before = frame - k < 0 ? k - frame : frame - k;
        const int after = frame + k;
        // A slot may hold another frame, so its key is compared first; the current plane then
        // stands in and adds full weight to the current value.
        wp.plane[2 * (k - 1)] = keys[slot_of(before)] == before ? slot_planes[slot_of(before)] : current;
        wp.plane[2 * (k - 1) + 1] = keys[slot_of(after)] == after ? slot_planes[slot_of(after)] : current;
    }
    wp.plane[2 * radius] = current;
    wp.count = 2 * radius + 1;
    return wp;
}

void temporal_filter(const TemporalKernels& kernels, int radius, int frame, float* result,
                     const float* const* slot_planes, const std::int32_t* keys, const float* level_threshold_y,
                     float base_threshold_y, bool anime_mode, float* running_row) {
    if (radius < 1 || radius > kMaxRadius) return;
    const WindowPlanes planes = gather_window_planes(radius, frame, slot_planes, keys);
    const TemporalForms& f = kernels.forms[radius - 1];
    (anime_mode ? f.whole_anime : f.whole)(kPlaneRows, result, planes, base_threshold_y, level_threshold_y,
                                           running_row);
}

void temporal_filter_piece(const TemporalKernels& kernels, int radius, int frame, float* result,
                           const float* const* slot_planes, const std::int32_t* keys, const float* level_threshold_y,
                           float base_threshold_y, bool anime_mode, float* running_row, int piece) {
    static_assert(kPlaneRows % kTemporalPieceRows == 0);
    if (radius < 1 || radius > kMaxRadius) return;
    const WindowPlanes planes = gather_window_planes(radius, frame, slot_planes, keys);
    const TemporalForms& f = kernels.forms[radius - 1];
    if (piece < kTemporalBaseStrips) {
        const int j = piece * kTemporalBaseStripPositions;
        f.base_low_positions(kPlaneRows, j, j + kTemporalBaseStripPositions, result, planes, base_threshold_y,
                             running_row);
        return;
    }
    // With four base strips, piece 4 covers rows 0..31 and piece 5 rows 32..63.
    const int row = (piece - kTemporalBaseStrips) * kTemporalPieceRows;
    (anime_mode ? f.rows_anime : f.rows)(kPlaneRows, row, row + kTemporalPieceRows, result, planes, level_threshold_y);
}

}  // namespace quenlor
