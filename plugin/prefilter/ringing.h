// Ringing reduction: removes a horizontal luma ripple beside edges, estimated as the band-pass
// content of a copy of the row in which strong deviations are replaced by their low pass.
#pragma once

#include <cstdint>

#include "common/views.h"

namespace quenlor {

// 9-tap tables in position order -4..+4; all zero until the first settings change.
struct RingingTables {
    float lowpass[9];
    float bandpass[9];
};

// Row buffers of reduce_ringing: the unfiltered luma and its edge-masked copy.
struct RingingRows {
    float x[800];
    float y[800];
};

// Frequencies in units of 1/1440 cycle per pixel.
void build_ringing_tables(RingingTables& tables, std::int16_t lower, std::int16_t upper, std::int16_t smooth);

// Rewrites the luma of pixels 4..w-5 of rows 0..h-1 of the picture in place; w <= 800.
void reduce_ringing(PictureView picture, float ring_level, const RingingTables& tables, RingingRows& rows);
// The same with the row buffers x and y given as arrays of at least w floats: rows are
// independent, so the rows of a picture can be cut into views, each with buffers of its own.
void reduce_ringing(PictureView picture, float ring_level, const RingingTables& tables, float* x, float* y);

}  // namespace quenlor
