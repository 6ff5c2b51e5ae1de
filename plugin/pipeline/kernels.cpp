/*
 * Fills the pipeline's kernel tables for one instruction set; the wavelet, conversion and
 * dot-crawl families also depend on the kernel set.
 */
#include "pipeline/kernels.h"

namespace quenlor {

void init_kernels(Kernels& k, KernelSet set, InstructionSet isa) {
    init_band_split_kernels(k.band_split, isa);
    init_plane_kernels(k.plane, isa);
    init_wavelet_kernels(k.wavelet, set, isa);
    init_convert_kernels(k.convert, set, isa);
    init_temporal_kernels(k.temporal, isa);
    init_lowband_kernels(k.lowband, isa);
    init_dot_crawl_kernels(k.dot_crawl, set, isa);
}

}  // namespace quenlor
