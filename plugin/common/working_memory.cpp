#include "common/working_memory.h"

#include <cstdlib>
#include <cstring>

namespace quenlor {
namespace {

// Over-allocates by 15 bytes and rounds the start up to a multiple of 16.
void* aligned_block(ZeroedAlloc alloc, std::size_t bytes, void** raw) {
    *raw = alloc(1, bytes + 15);
    if (*raw == nullptr) return nullptr;
    return reinterpret_cast<void*>((reinterpret_cast<std::uintptr_t>(*raw) + 15) & ~std::uintptr_t{15});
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
    mem = WorkingMemory{};
}

}  // namespace

bool allocate_working_memory(WorkingMemory& mem, ZeroedAlloc alloc) {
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
    ok = ok && mem.line_even && mem.line_odd && columns && mem.planes && mem.scratch_vectors && mem.output_column &&
         mem.chroma_curve;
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
