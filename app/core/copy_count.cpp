/*
 * Keeps running totals of pixels copied and converted in an anonymous shared mapping, so forked
 * workers add to the same numbers. The totals are never reset here. A caller takes a snapshot with
 * copy_counts() before its work and passes it to describe_copies(), which reports the growth since
 * then per output frame.
 */
#include "core/copy_count.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <new>

namespace quenlor::app {

namespace {

struct Counters {
    std::atomic<std::uint64_t> copied{0}, converted{0};
};
// An atomic built on a lock could keep that lock in each process's private memory, and additions
// from two processes could then be lost.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the counters are shared between processes");

// In memory shared with the processes forked later; in the process's own memory where the
// system refuses a shared mapping.
Counters& counters() {
    static Counters* const c = [] {
        void* at = mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) {
            static Counters own;
            return &own;
        }
        return new (at) Counters;
    }();
    return *c;
}

// Made when the program starts, before anything forks.
[[maybe_unused]] Counters& made_at_start = counters();

}  // namespace

void count_copy(std::size_t pixels) { counters().copied.fetch_add(pixels, std::memory_order_relaxed); }
void count_conversion(std::size_t pixels) { counters().converted.fetch_add(pixels, std::memory_order_relaxed); }

CopyCounts copy_counts() {
    Counters& c = counters();
    return {c.copied.load(std::memory_order_relaxed), c.converted.load(std::memory_order_relaxed)};
}

std::string describe_copies(const CopyCounts& before, long long frames, std::size_t picture_pixels) {
    const CopyCounts now = copy_counts();
    // Two frames of 100 pixels give 1/200, so 400 pixels copied since `before` print as 2.00;
    // without frames or pixels both figures print as 0.00.
    const double per = frames > 0 && picture_pixels > 0 ? 1.0 / (double(frames) * double(picture_pixels)) : 0.0;
    char text[128];
    std::snprintf(text, sizeof text, "copies per output frame: %.2f, conversions per output frame: %.2f",
                  double(now.copied_pixels - before.copied_pixels) * per,
                  double(now.converted_pixels - before.converted_pixels) * per);
    return text;
}

}  // namespace quenlor::app
