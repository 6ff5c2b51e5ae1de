/*
 * Empties the cache: bytes of 0xFF make every int32 key -1.
 */
#include "pipeline/analysis_cache.h"

#include <cstring>

namespace quenlor {

void AnalysisCache::reset() { std::memset(keys, 0xFF, sizeof keys); }

}  // namespace quenlor
