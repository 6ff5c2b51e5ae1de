// Runs the slices of a stage on the host's threads through its thread service, or one after
// another on the calling thread when the host offers none. A stage's work is cut into a fixed
// number of slices that partition its outputs, so the result is the same whichever thread
// computes which slice and however many threads there are.
#pragma once

#include "filter_api.h"

namespace quenlor {

class SliceRunner {
public:
    // The thread service of `exfunc` (absent in hosts older than it, and when exfunc is null):
    // without it every slice runs on the calling thread.
    explicit SliceRunner(const EXFUNC* exfunc) : service_(exfunc ? exfunc->exec_multi_thread_func : nullptr) {}

    // Calls slice(s) once for each s in 0 .. count - 1 and returns when all have returned.
    // slice may run on any thread and must not call the host; slices must not depend on each
    // other.
    template <class F>
    void run(int count, const F& slice) const {
        run_erased(count, [](const void* f, int s) { (*static_cast<const F*>(f))(s); }, &slice);
    }

private:
    using SliceFn = void (*)(const void* f, int s);
    void run_erased(int count, SliceFn fn, const void* f) const;

    decltype(EXFUNC::exec_multi_thread_func) service_;
};

// The fixed cut of `units` (rows, columns, blocks) into slices of `per_slice` units, the last
// one shorter.
struct SliceRange {
    int begin, end;
};
constexpr int slice_count(int units, int per_slice) { return (units + per_slice - 1) / per_slice; }
constexpr SliceRange slice_range(int s, int units, int per_slice) {
    const int begin = s * per_slice;
    return {begin, begin + per_slice < units ? begin + per_slice : units};
}

}  // namespace quenlor
