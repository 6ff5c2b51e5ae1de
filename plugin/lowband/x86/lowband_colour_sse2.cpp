// SSE2 form of the low-band pass: groups of eight pixels.
#include "lowband/lowband_colour.h"
#include "lowband/x86/lowband_colour_simd.h"

namespace quenlor {

void init_lowband_kernels_sse2(LowbandKernels& k) { k.pass = lowband_pass_simd<Lanes128>; }

}  // namespace quenlor
