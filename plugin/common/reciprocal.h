// Reciprocal estimate used wherever a stage divides by a weight sum.
//
// R(x) is the correctly rounded single-precision 1/x with the low 11 bits of its pattern
// cleared. The relative error stays below 1.5 * 2^-12 and, unlike the processor's own
// estimate instruction, the result is the same on every processor, x86 or not.
#pragma once

#include <bit>
#include <cstdint>

namespace quenlor {

inline constexpr std::uint32_t kReciprocalMask = 0xFFFFF800u;

inline float reciprocal_estimate(float x) {
    float q = 1.0f / x;
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(q) & kReciprocalMask);
}

}  // namespace quenlor
