#include "pipeline/analysis_cache.h"

#include <cstring>

namespace quenlor {

void reset_analysis_cache(std::int32_t* keys) { std::memset(keys, 0xFF, sizeof(std::int32_t) * kSlotCount); }

}  // namespace quenlor
