// Sizes and layout of the plug-in's working memory, shared by every stage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter_api.h"

namespace quenlor {

// Largest picture the filter processes; larger ones are answered with a black frame.
inline constexpr int kMaxWidth = 720;
inline constexpr int kMaxHeight = 480;

// Largest temporal radius: a window holds 2 x radius + 1 frames, each in a slot of its own.
inline constexpr int kMaxRadius = 4;
inline constexpr int kMaxWindowFrames = 2 * kMaxRadius + 1;
inline constexpr int kSlotCount = 10;
static_assert(kMaxWindowFrames <= kSlotCount, "the frames of one window occupy distinct slots");

// Slot rule of the analysis cache: frame d lives in slot d mod kSlotCount, and nowhere else.
constexpr int slot_of(int frame) { return frame % kSlotCount; }

// LowBandImage and ResidualImage: 512 rows of 800 PIXEL_YC, quarter scale of the picture.
inline constexpr int kImageRows = 512;
inline constexpr int kImageStride = 800;  // pixels
inline constexpr std::size_t kImageBytes = std::size_t(kImageRows) * kImageStride * sizeof(PIXEL_YC);

// CoefPlane and ResultPlane: 800 rows of 512 floats, a picture column per row.
inline constexpr int kPlaneRows = 800;
inline constexpr int kPlaneStride = 512;  // floats
inline constexpr std::size_t kPlaneFloats = std::size_t(kPlaneRows) * kPlaneStride;
inline constexpr std::size_t kPlaneBytes = kPlaneFloats * sizeof(float);

// InputPicture: the filter's own copy of a fetched picture, padded to the size the stages read.
// One for the frame being analysed and one each for its previous and next frame (dot crawl).
inline constexpr int kInputStride = kMaxWidth;  // pixels
inline constexpr int kInputPictures = 3;
inline constexpr std::size_t kInputBytes = std::size_t(kInputStride) * kMaxHeight * sizeof(PIXEL_YC);

inline constexpr int kColumnFloats = 800;       // one ColumnBuffer
inline constexpr int kOutputColumnValues = 3200;  // OutputColumnBuffer, int16
inline constexpr int kChromaCurveEntries = 8192;
inline constexpr int kChromaCurveZero = 4095;   // entry of chroma value 0

// Scratch of the slices a frame's stages are cut into, so that slices can run at the same time:
// kSliceScratchSets sets of the three ColumnBuffers, one set per slice of a stage that walks
// columns or rows through them; kBandSplitSliceRows rows per slice of the band split, each slice
// with a pair of LineBuffers of its own.
inline constexpr int kSliceScratchSets = 48;
inline constexpr int kBandSplitSliceRows = 32;
inline constexpr int kBandSplitSlices = (kMaxHeight + kBandSplitSliceRows - 1) / kBandSplitSliceRows;

// One LineBuffer entry: two horizontally filtered rows of one field at one column, each as
// four int16 lanes (y, cb, cr, spare).
struct LineEntry {
    std::int16_t upper[4];
    std::int16_t lower[4];
};
static_assert(sizeof(LineEntry) == 16);
inline constexpr int kLineEntries = 800;

// Padded size used while a frame is processed: the next multiple of 16.
constexpr int padded_size(int v) { return (v % 16 == 0) ? v : (v & 0x3F0) + 16; }

}  // namespace quenlor
