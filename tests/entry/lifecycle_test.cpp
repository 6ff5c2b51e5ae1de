// Working memory and the start-up and shut-down callbacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "common/working_memory.h"
#include "entry/filter_entry.h"
#include "pipeline/frame_driver.h"

namespace {

using namespace quenlor;

// Checks that working memory is laid out, released and given up as a whole, and that the filter
// still answers when it has none. Allocation yields raw blocks and 16-byte-aligned pointers into
// them; a failure at any point must leave nothing held. The frame driver then blanks the picture
// instead of filtering it, and the init and exit callbacks share one filter state in which exit
// may be repeated.
bool aligned_within(const void* usable, const void* raw) {
    const auto u = reinterpret_cast<std::uintptr_t>(usable), r = reinterpret_cast<std::uintptr_t>(raw);
    // Rounding up to 16 moves a pointer by at most 15 bytes: raw 0x1008 gives 0x1010, an offset of
    // 8.
    return u % 16 == 0 && u >= r && u - r <= 15;
}

TEST(WorkingMemory, AlignedConsecutiveBlocks) {
    WorkingMemory mem;
    ASSERT_TRUE(allocate_working_memory(mem));
    EXPECT_TRUE(memory_held(mem));
    EXPECT_TRUE(aligned_within(mem.column[0], mem.column_block));
    EXPECT_EQ(mem.column[1], mem.column[0] + 800);
    EXPECT_EQ(mem.column[2], mem.column[1] + 800);
    EXPECT_TRUE(aligned_within(mem.planes, mem.plane_block));
    EXPECT_EQ(mem.coef_plane(3), mem.planes + 3 * 800 * 512);
    EXPECT_EQ(mem.result_plane(), mem.planes + 10 * 800 * 512);
    EXPECT_TRUE(aligned_within(mem.scratch_vectors, mem.scratch_block));
    EXPECT_TRUE(aligned_within(mem.output_column, mem.output_block));
    // The slices' ColumnBuffer sets start on cache lines of their own.
    const auto sets = reinterpret_cast<std::uintptr_t>(mem.slice_columns);
    EXPECT_EQ(sets % 64, 0u);
    EXPECT_LE(sets - reinterpret_cast<std::uintptr_t>(mem.slice_column_block), 63u);
    EXPECT_EQ(mem.slice_column(2, 1), mem.slice_columns + 7 * 800);
    release_working_memory(mem);
    EXPECT_FALSE(memory_held(mem));
    release_working_memory(mem);  // a second release does nothing
}

// An allocator that fails at its n-th call.
int g_calls_left = 0;
void* failing_calloc(std::size_t count, std::size_t size) {
    // The count passes zero exactly once, so only the chosen call fails; later calls see negative
    // values and succeed.
    if (--g_calls_left == 0) return nullptr;
    return std::calloc(count, size);
}

TEST(WorkingMemory, AnyFailedAllocationLeavesNothingHeld) {
    // 20 slot images, 2 line buffers, the column, plane, scratch, output and curve blocks, the
    // three input pictures, then the slices' column sets, LineBuffers and rebuilt luma.
    for (int fail_at = 1; fail_at <= 33; ++fail_at) {
        g_calls_left = fail_at;
        WorkingMemory mem;
        EXPECT_FALSE(allocate_working_memory(mem, failing_calloc)) << fail_at;
        EXPECT_FALSE(memory_held(mem)) << fail_at;
        EXPECT_EQ(mem.planes, nullptr);
    }
}

TEST(WorkingMemory, FailedAllocationAnswersBlackFrames) {
    QuenlorState st = initial_state();
    st.processor_mode = 2;
    st.memory_ok = false;
    std::vector<PIXEL_YC> edit(32 * 32, PIXEL_YC{100, 20, -20});
    std::vector<PIXEL_YC> temp(32 * 32);
    FILTER_PROC_INFO info{};
    info.ycp_edit = edit.data();
    info.ycp_temp = temp.data();
    info.w = 20;
    info.h = 20;
    info.max_w = 32;
    info.max_h = 32;
    info.frame_n = 1;
    FILTER fp{};  // no services: the frame must be answered without calling the host
    process_frame(st, &fp, &info);
    // The blanked area spans the full stride, 32 * 20 = 640 pixels, including columns 20 to 31
    // beyond the width. The OR is zero only when all three components are.
    for (int i = 0; i < 32 * 20; ++i) ASSERT_EQ(edit[i].y | edit[i].cb | edit[i].cr, 0) << i;
    EXPECT_EQ(edit[32 * 20].y, 100);  // rows beyond h are not touched
    EXPECT_EQ(info.w, 20);
    EXPECT_EQ(info.h, 20);
}

TEST(Lifecycle, ExitTwiceAndInitialState) {
    const QuenlorState st = initial_state();
    // -1 marks an empty cache slot, so that frame 0 is not taken for a cached one.
    for (int key : st.cache.keys) EXPECT_EQ(key, -1);
    EXPECT_EQ(st.processor_mode, 0);
    FILTER_DLL* record = filter_table();
    FILTER fp = *record;
    EXPECT_EQ(record->func_exit(&fp), TRUE);  // nothing held yet
    EXPECT_EQ(record->func_init(&fp), TRUE);
    // The callbacks take only the FILTER pointer, so their effect is read through the shared
    // filter state.
    EXPECT_TRUE(filter_state().memory_ok);
    EXPECT_EQ(record->func_exit(&fp), TRUE);
    EXPECT_FALSE(memory_held(filter_state().mem));
    EXPECT_EQ(record->func_exit(&fp), TRUE);
}

}  // namespace
