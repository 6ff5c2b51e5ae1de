// All memory the pipeline works in, allocated once at start-up and released at shut-down.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "common/layout.h"

namespace quenlor {

struct WorkingMemory {
    // Usable pointers; the aligned ones are 16-byte aligned.
    PIXEL_YC* lowband[kSlotCount];
    PIXEL_YC* residual[kSlotCount];
    LineEntry* line_even;
    LineEntry* line_odd;
    float* column[3];        // ColumnBuffers A, B, C, consecutive
    float* planes;           // ten CoefPlanes, then the ResultPlane, consecutive
    float* scratch_vectors;  // V0..V3, four floats each
    std::int16_t* output_column;
    std::int16_t* chroma_curve;
    PIXEL_YC* input[kInputPictures];  // InputPictures: current, previous, next

    // Per-slice scratch (see layout.h): the ColumnBuffer sets, 64-byte aligned so that no two
    // slices share a cache line; the LineBuffer pairs (even, then odd, per slice); the dot-crawl
    // filter's rebuilt luma, kMaxWidth values a row.
    float* slice_columns;
    LineEntry* slice_lines;
    std::int16_t* rebuilt_luma;

    // Addresses as allocated, for freeing. column_block doubles as the "memory held" marker.
    void* column_block;
    void* plane_block;
    void* scratch_block;
    void* output_block;
    void* slice_column_block;

    float* coef_plane(int slot) const { return planes + kPlaneFloats * slot; }
    float* result_plane() const { return planes + kPlaneFloats * kSlotCount; }

    enum InputRole { kCurrentInput, kPreviousInput, kNextInput };
    // ColumnBuffer i (0, 1, 2: A, B, C) of slice s's set.
    float* slice_column(int s, int i = 0) const { return slice_columns + (3 * s + i) * kColumnFloats; }
    LineEntry* slice_line_even(int s) const { return slice_lines + 2 * s * kLineEntries; }
    LineEntry* slice_line_odd(int s) const { return slice_lines + (2 * s + 1) * kLineEntries; }
};

// calloc-like allocator; tests pass one that fails.
using ZeroedAlloc = void* (*)(std::size_t count, std::size_t size);

// Allocates every buffer zero-filled: the slot images slot by slot (low band before residual),
// then the rest in the order of the members above. On any failure frees what it got, leaves
// `mem` empty and returns false.
bool allocate_working_memory(WorkingMemory& mem, ZeroedAlloc alloc = std::calloc);

// Frees every block once; does nothing when nothing is held.
void release_working_memory(WorkingMemory& mem);

inline bool memory_held(const WorkingMemory& mem) { return mem.column_block != nullptr; }

}  // namespace quenlor
