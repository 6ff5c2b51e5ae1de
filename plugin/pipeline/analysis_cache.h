// Cache of analysed frames: frame d lives in slot d mod 10, and the slot's key says which
// frame it holds (-1: none). A key is written only after its slot is complete.
#pragma once

#include <cstdint>

#include "common/layout.h"

namespace quenlor {

struct AnalysisCache {
    std::int32_t keys[kSlotCount];  // frame held by each slot, -1 for none

    bool holds(int frame) const { return keys[slot_of(frame)] == frame; }
    // Marks frame's slot as holding it; called once the slot's analysis is complete.
    void store(int frame) { keys[slot_of(frame)] = frame; }
    // Every key becomes -1; the images and planes are left as they are.
    void reset();
};

}  // namespace quenlor
