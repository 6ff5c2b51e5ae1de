#include "pipeline/slices.h"

#include <atomic>

#include "platform/platform.h"

namespace quenlor {
namespace {

// One dispatch: the threads take the next slice not yet taken until none is left, so that a
// thread held up elsewhere leaves its share to the others.
struct Dispatch {
    void (*fn)(const void* f, int s);
    const void* f;
    int count;
    std::atomic<int> next;
};

// What the host's threads run. The host calls it on stacks of its own making; on 32-bit Windows
// those are aligned to 4 bytes only, like every other call the host makes into the filter.
QUENLOR_ENTRY_POINT void QUENLOR_CDECL run_dispatched_slices(int, int, void* param1, void*) {
    Dispatch& d = *static_cast<Dispatch*>(param1);
    for (int s = d.next.fetch_add(1, std::memory_order_relaxed); s < d.count;
         s = d.next.fetch_add(1, std::memory_order_relaxed))
        d.fn(d.f, s);
}

}  // namespace

void SliceRunner::run_erased(int count, SliceFn fn, const void* f) const {
    Dispatch d{fn, f, count, {0}};
    if (service_ != nullptr && count > 1) service_(run_dispatched_slices, &d, nullptr);
    // Whatever the service left (none when it ran, all when there is none or it failed): here.
    run_dispatched_slices(0, 1, &d, nullptr);
}

}  // namespace quenlor
