// The reciprocal estimate four lanes at a time, for the SSE2 forms. Included only by files of
// the SSE2 library (and above).
#pragma once

#include <emmintrin.h>

#include "common/reciprocal.h"

namespace quenlor {
namespace {

// Internal linkage: files built with other instruction-set flags must not share one copy.
inline __m128 reciprocal_estimate_ps(__m128 x) {
    const __m128 mask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(kReciprocalMask)));
    return _mm_and_ps(_mm_div_ps(_mm_set1_ps(1.0f), x), mask);
}

}  // namespace
}  // namespace quenlor
