// The output conversions: the portable forms of both kernel sets and the table.
#include "wavelet/convert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quenlor {

namespace {

// The packed float-to-int32 conversions answer any value they cannot represent (beyond
// the int32 range, infinities, NaN) with INT32_MIN; the twins do the same.
bool fits_int32(float t) { return t >= -2147483648.0f && t < 2147483648.0f; }

std::int16_t saturate16(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}

}  // namespace

void convert_column_scalar0(int n, std::int16_t* out, const float* src, float gain, float offset) {
    for (int i = 0; i < n; ++i) {
        float t = src[i] * gain;
        t = t + offset;
        // nearbyint follows the default rounding mode: nearest, ties to even.
        const std::int32_t v =
            fits_int32(t) ? static_cast<std::int32_t>(std::nearbyint(t)) : std::numeric_limits<std::int32_t>::min();
        out[i] = saturate16(v);
    }
}

void convert_column_scalar1(int n, std::int16_t* out, const float* src, float gain, float offset) {
    for (int i = 0; i < n; ++i) {
        float t = src[i] * gain;
        t = t + offset;
        const std::int32_t v = fits_int32(t) ? static_cast<std::int32_t>(t) : std::numeric_limits<std::int32_t>::min();
        out[i] = saturate16(v);
    }
}

void curve_chroma_scalar(int count, const PIXEL_YC* base, PIXEL_YC* edit, const std::int16_t* curve) {
    for (int x = 0; x < count; ++x) {
        edit[x].cb = curve_at(curve, base[x].cb);
        edit[x].cr = curve_at(curve, base[x].cr);
    }
}

void init_convert_kernels(ConvertKernels& k, KernelSet set, InstructionSet isa) {
    k.convert_column = set == KernelSet::kInOrderRounding ? convert_column_scalar0 : convert_column_scalar1;
    k.curve_chroma = curve_chroma_scalar;
#if QUENLOR_X86_SIMD
    if (isa >= InstructionSet::kSse2) init_convert_kernels_sse2(k, set);
    if (isa >= InstructionSet::kAvx2) init_convert_kernels_avx2(k, set);
#else
    (void)isa;
#endif
}

}  // namespace quenlor
