/*
 * Allocates the pipeline's buffers as one set and frees them as one set. Plain buffers are freed
 * through the pointer the stages use, aligned ones through the raw address kept beside it.
 * Allocation carries on to the end even after a failure, then hands the partial set to the
 * clean-up that normal release uses, so a caller holds either everything or nothing.
 */
#include "common/working_memory.h"

#include <cstdlib>
#include <cstring>

namespace quenlor {
namespace {

// Over-allocates by align - 1 bytes and rounds the start up to a multiple of align.
void* aligned_block(ZeroedAlloc alloc, std::size_t bytes, void** raw, std::uintptr_t align = 16) {
    *raw = alloc(1, bytes + align - 1);
    if (*raw == nullptr) return nullptr;
    // With align 16, a raw address of 0x1008 becomes 0x1017 and is masked down to 0x1010. The mask
    // works only for powers of two. Free must be given *raw, not the rounded address.
    return reinterpret_cast<void*>((reinterpret_cast<std::uintptr_t>(*raw) + align - 1) & ~(align - 1));
}


void free_all(WorkingMemory& mem) {
    for (int s = 0; s < kSlotCount; ++s) {
        std::free(mem.lowband[s]);
        std::free(mem.residual[s]);
    }
    std::free(mem.line_even);
    std::free(mem.line_odd);
    std::free(mem.column_block);
    std::free(mem.plane_block);
    std::free(mem.scratch_block);
    std::free(mem.output_block);
    std::free(mem.chroma_curve);
    for (PIXEL_YC* p : mem.input) std::free(p);
    std::free(mem.slice_column_block);
    std::free(mem.slice_lines);
    std::free(mem.rebuilt_luma);
    // Clears column_block with the rest, so a second release finds nothing held.
    mem = WorkingMemory{};
}

}  // namespace

bool allocate_working_memory(WorkingMemory& mem, ZeroedAlloc alloc) {
    // Starting from null lets free_all run on a partial set, since free ignores null. Old pointers
    // are overwritten without being freed, so mem must come in empty.
    mem = WorkingMemory{};
    auto zeroed = [alloc]<class T>(T*& out, std::size_t bytes) { out = static_cast<T*>(alloc(1, bytes)); };
    bool ok = true;
    for (int s = 0; s < kSlotCount; ++s) {
        zeroed(mem.lowband[s], kImageBytes);
        zeroed(mem.residual[s], kImageBytes);
        ok = ok && mem.lowband[s] && mem.residual[s];
    }
    zeroed(mem.line_even, sizeof(LineEntry) * kLineEntries);
    zeroed(mem.line_odd, sizeof(LineEntry) * kLineEntries);
    auto* columns = static_cast<float*>(aligned_block(alloc, 3 * kColumnFloats * sizeof(float), &mem.column_block));
    mem.planes = static_cast<float*>(aligned_block(alloc, (kSlotCount + 1) * kPlaneBytes, &mem.plane_block));
    mem.scratch_vectors = static_cast<float*>(aligned_block(alloc, 4 * 4 * sizeof(float), &mem.scratch_block));
    mem.output_column =
        static_cast<std::int16_t*>(aligned_block(alloc, kOutputColumnValues * sizeof(std::int16_t), &mem.output_block));
    zeroed(mem.chroma_curve, kChromaCurveEntries * sizeof(std::int16_t));
    for (PIXEL_YC*& p : mem.input) {
        zeroed(p, kInputBytes);
        ok = ok && p;
    }
    static_assert(3 * kColumnFloats * sizeof(float) % 64 == 0, "each slice's set starts a cache line");
    // The 64-byte base and the set size asserted above are both needed to keep every later set
    // aligned.
    mem.slice_columns = static_cast<float*>(aligned_block(alloc, kSliceScratchSets * 3 * kColumnFloats * sizeof(float),
                                                          &mem.slice_column_block, 64));
    zeroed(mem.slice_lines, sizeof(LineEntry) * kLineEntries * 2 * kBandSplitSlices);
    zeroed(mem.rebuilt_luma, sizeof(std::int16_t) * kMaxWidth * kMaxHeight);
    ok = ok && mem.line_even && mem.line_odd && columns && mem.planes && mem.scratch_vectors && mem.output_column &&
         mem.chroma_curve && mem.slice_columns && mem.slice_lines && mem.rebuilt_luma;
    if (columns != nullptr) {
        for (int i = 0; i < 3; ++i) mem.column[i] = columns + i * kColumnFloats;
    }
    if (!ok) {
        free_all(mem);
        return false;
    }
    return true;
}

void release_working_memory(WorkingMemory& mem) {
    if (memory_held(mem)) free_all(mem);
}

}  // namespace quenlor
