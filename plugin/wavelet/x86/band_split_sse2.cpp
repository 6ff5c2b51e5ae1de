// SSE2 form of the band split, with the same saturating arithmetic as the portable form: two
// columns per vector.
#include "wavelet/band_split.h"
#include "wavelet/x86/band_split_simd.h"

namespace quenlor {

void init_band_split_kernels_sse2(BandSplitKernels& k) {
    k.band_split = band_split_simd<Pair>;
    k.band_split_rows = band_split_rows_simd<Pair>;
}

}  // namespace quenlor
