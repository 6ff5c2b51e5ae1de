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

// One pass over the out.w x out.h pixels of `out`: the thresholded mean of images[0] (the
// current frame) and its `neighbours` neighbours images[1 ..], with the gains and the hue
// rotation. The low-band pass stores all three channels; the residual pass takes luma gain 0
// and adds its result to `out` with saturation. Images are 512 x 800 slot images.
using LowbandPassFn = void (*)(const PIXEL_YC* const* images, int neighbours, PictureView out,
                               const LowbandColourParams& params, bool residual);

// The same in both kernel sets.
struct LowbandKernels {
    LowbandPassFn pass;
};
void init_lowband_kernels(LowbandKernels& k, InstructionSet isa);

void lowband_pass_scalar(const PIXEL_YC* const* images, int neighbours, PictureView out,
                         const LowbandColourParams& params, bool residual);
void init_lowband_kernels_sse2(LowbandKernels& k);
void init_lowband_kernels_avx2(LowbandKernels& k);

// Writes the out.w x out.h pixels of `out` from the slots of the window of `frame` in a clip of
// frame_n frames; frames outside the clip are replaced by the current one. The low-band pass
// stores all three channels; the residual pass (luma gain 0) then adds its cb and cr with
// saturation. radius 1..4, out.w <= 720, out.h <= 480.
void lowband_colour_filter(const LowbandKernels& k, int radius, int frame, int frame_n, PictureView out,
                           const LowbandColourParams& params, const AnalysisSlot* slots);

}  // namespace quenlor
