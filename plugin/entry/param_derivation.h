// Stage parameters, the ChromaCurve and the ringing band from the slider and check-box values.
#pragma once

#include <cstdint>

#include "pipeline/filter_params.h"

namespace quenlor {

// Arguments of build_ringing_tables for the current sliders.
struct RingingBand {
    std::int16_t lower, upper, smooth;
};

FilterParams derive_filter_params(const int* track, const int* check);
RingingBand derive_ringing_band(const int* track);

// ChromaCurve: 8192 int16 entries, chroma v at entry v + 4095. Writes entries 1..8189.
void build_chroma_curve(int gamma_slider, std::int16_t* curve);

}  // namespace quenlor
