// The plane kernels' portable forms and their table.
#include "wavelet/plane_kernels.h"

#include <cstddef>

namespace quenlor {

// Turns the luma of interleaved pixels into float rows, one picture column per output row, with
// repeated edge values around the lines. With h = 480, n is 240 and e is 8, so one column fills
// 256 floats, half a plane row.
void gather_field_columns_scalar(const PIXEL_YC* first, int count, int n, int e, int line_distance, float* out,
                                 int out_stride) {
    const std::ptrdiff_t d = line_distance;
    for (int q = 0; q < count; ++q) {
        const PIXEL_YC* s = first + q;
        float* o = out + std::ptrdiff_t(q) * out_stride;
        for (int i = 0; i < e; ++i) o[i] = static_cast<float>(s->y);
        for (int i = 0; i < n; ++i) o[e + i] = static_cast<float>(s[i * d].y) * 4.0f;
        const float last = static_cast<float>(s[(n - 1) * d].y);
        for (int i = 0; i < e; ++i) o[e + n + i] = last;
    }
}

void init_plane_kernels(PlaneKernels& k, InstructionSet isa) {
    k = {gather_field_columns_scalar};
#if QUENLOR_X86_SIMD
    // AVX2 comes last, so the entries it assigns replace earlier ones.
    if (isa >= InstructionSet::kSse2) init_plane_kernels_sse2(k);
    if (isa >= InstructionSet::kAvx2) init_plane_kernels_avx2(k);
#else
    (void)isa;
#endif
}

}  // namespace quenlor
