// SSE2 form of the low-band filter: groups of eight pixels.
#include "lowband/lowband_colour.h"
#include "lowband/x86/lowband_colour_simd.h"

namespace quenlor {

void init_lowband_kernels_sse2(LowbandKernels& k) { k.filter = lowband_filter_simd<Lanes128>; }

}  // namespace quenlor
