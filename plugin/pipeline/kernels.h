// Every kernel table the pipeline passes to its stages, filled once at start-up.
#pragma once

#include "common/processor.h"
#include "lowband/lowband_colour.h"
#include "prefilter/dot_crawl_kernels.h"
#include "temporal/temporal_kernels.h"
#include "wavelet/band_split.h"
#include "wavelet/convert.h"
#include "wavelet/plane_kernels.h"
#include "wavelet/wavelet_kernels.h"

namespace quenlor {

struct Kernels {
    BandSplitKernels band_split;
    PlaneKernels plane;
    WaveletKernels wavelet;
    ConvertKernels convert;
    TemporalKernels temporal;
    LowbandKernels lowband;
    DotCrawlKernels dot_crawl;
};

// Fills every table for one kernel set and instruction set: each family's portable forms,
// then its forms up to `isa`.
void init_kernels(Kernels& k, KernelSet set, InstructionSet isa);

}  // namespace quenlor
