#include "temporal/temporal_filter.h"

namespace quenlor {

WindowPlanes gather_window_planes(int radius, int frame, const float* const* slot_planes, const std::int32_t* keys) {
    WindowPlanes wp{};
    const float* current = slot_planes[frame % 10];
    for (int k = 1; k <= radius; ++k) {
        const int before = frame - k < 0 ? k - frame : frame - k;
        const int after = frame + k;
        wp.plane[2 * (k - 1)] = keys[before % 10] == before ? slot_planes[before % 10] : current;
        wp.plane[2 * (k - 1) + 1] = keys[after % 10] == after ? slot_planes[after % 10] : current;
    }
    wp.plane[2 * radius] = current;
    wp.count = 2 * radius + 1;
    return wp;
}

// Placeholder until the temporal kernels land.
void temporal_filter(int, int, float*, const float* const*, const std::int32_t*, const float*, float, bool, float*) {}

}  // namespace quenlor
