// Body of func_proc: checks, padding, the window walk that fills the analysis cache, then
// the temporal, low-band and synthesis stages into ycp_edit.
#pragma once

#include "filter_api.h"
#include "pipeline/state.h"

namespace quenlor {

// Sets the first max_w x h pixels of ycp_edit to zero: black luma, neutral chroma.
void write_black_frame(FILTER_PROC_INFO* fpip);

// Replicates row h0 - 1 into rows h0..H-1 and column w0 - 1 into columns w0..W-1.
void pad_picture(PIXEL_YC* picture, int stride, int w0, int h0, int w, int h);

void process_frame(QuenlorState& st, FILTER* fp, FILTER_PROC_INFO* fpip);

}  // namespace quenlor
