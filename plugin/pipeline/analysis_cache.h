// Cache of analysed frames: frame d lives in slot d mod 10, and the slot's key says which
// frame it holds (-1: none). A key is written only after its slot is complete.
#pragma once

#include <cstdint>

#include "common/layout.h"

namespace quenlor {

constexpr int slot_of(int frame) { return frame % kSlotCount; }

inline bool cache_holds(const std::int32_t* keys, int frame) { return keys[slot_of(frame)] == frame; }

// Every key becomes -1; the images and planes are left as they are.
void reset_analysis_cache(std::int32_t* keys);

}  // namespace quenlor
