// Planes of YUV code values <-> PIXEL_YC pictures. Chroma is upsampled by repeating each sample
// over the pixels it covers and downsampled by averaging those pixels, so a picture survives the
// round trip unchanged. With `fields`, vertically subsampled chroma belongs to one field: chroma
// row i of field f covers that field's luma rows, and the rows of the other field never meet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/thread_pool.h"
#include "filter_api.h"

namespace quenlor::app {

struct PlaneLayout {
    int shift_x = 0, shift_y = 0;  // log2 of the chroma subsampling: 4:1:1 is 2, 0; 4:2:0 is 1, 1
    int bit_depth = 8;             // 8: one byte a sample; more: two bytes, little-endian
    bool mono = false;             // luma only; chroma reads as 0 and is not written
};

// Planes as FFmpeg lays them out: data[0..2] = Y, Cb, Cr, linesize in bytes.
struct PlaneRefs {
    std::uint8_t* data[3] = {nullptr, nullptr, nullptr};
    std::ptrdiff_t linesize[3] = {0, 0, 0};
};

int chroma_width(const PlaneLayout& layout, int width);
int chroma_height(const PlaneLayout& layout, int height);
// The chroma row that holds luma row y of a picture of `height` rows.
int chroma_row_of(const PlaneLayout& layout, int y, int height, bool fields);

// With a pool, the picture is converted in slices of rows on its threads (taking turns with its
// other users); each value is computed as in one call over the whole picture, so the results
// are the same.
void planes_to_yc(const PlaneLayout& layout, const PlaneRefs& planes, int width, int height, bool fields,
                  PIXEL_YC* dst, int stride, ThreadPool* pool = nullptr);
void yc_to_planes(const PlaneLayout& layout, const PIXEL_YC* src, int stride, int width, int height, bool fields,
                  const PlaneRefs& planes, ThreadPool* pool = nullptr);

}  // namespace quenlor::app
