// Low band and colour: thresholded temporal mean of the low band and the chroma residual,
// with luma and chroma gains and the hue rotation, written into a picture.
#pragma once

#include <cstdint>

#include "common/kernel_table.h"
#include "common/views.h"

namespace quenlor {

struct LowbandColourParams {
    std::int16_t threshold_y;
    std::int16_t threshold_c;
    float gain_y, gain_cb, gain_cr;
    float hue_sin, hue_cos;
};

// One walk over the out.w x out.h pixels of `out`, each written once: the thresholded mean of
// lowband[0] (the current frame) and its `neighbours` neighbours lowband[1 ..], with the gains
// and the hue rotation, gives y, cb and cr; the same over residual[0 ..] with luma gain 0
// gives a chroma residual, added to cb and cr with saturation. Images are 512 x 800 slot
// images.
using LowbandFilterFn = void (*)(const PIXEL_YC* const* lowband, const PIXEL_YC* const* residual, int neighbours,
                                 PictureView out, const LowbandColourParams& params);

// The same in both kernel sets.
struct LowbandKernels {
    LowbandFilterFn filter;
};
void init_lowband_kernels(LowbandKernels& k, InstructionSet isa);

void lowband_filter_scalar(const PIXEL_YC* const* lowband, const PIXEL_YC* const* residual, int neighbours,
                           PictureView out, const LowbandColourParams& params);
void init_lowband_kernels_sse2(LowbandKernels& k);
void init_lowband_kernels_avx2(LowbandKernels& k);

// Writes the out.w x out.h pixels of `out` from the slots of the window of `frame` in a clip of
// frame_n frames; frames outside the clip are replaced by the current one. y, cb and cr come
// from the low bands, and the residuals' cb and cr are added with saturation: the picture a
// low-band pass followed by a residual pass (luma gain 0) would leave. radius 1..4,
// out.w <= 720, out.h <= 480.
void lowband_colour_filter(const LowbandKernels& k, int radius, int frame, int frame_n, PictureView out,
                           const LowbandColourParams& params, const AnalysisSlot* slots);
// The same for the rows row_begin .. row_end - 1 of `out` alone; disjoint row ranges can run at
// the same time.
void lowband_colour_rows(const LowbandKernels& k, int radius, int frame, int frame_n, PictureView out,
                         const LowbandColourParams& params, const AnalysisSlot* slots, int row_begin, int row_end);

}  // namespace quenlor
