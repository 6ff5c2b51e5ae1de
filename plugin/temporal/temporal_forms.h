// The table of every radius's forms, built from one implementation of the two means. Each file
// of forms includes this with its own Means, which has internal linkage, and so has everything
// instantiated from it here.
#pragma once

#include "temporal/temporal_kernels.h"

namespace quenlor {

// Means provides
//   template <int N, bool kRunning> static void base(int row_begin, int row_end, float* result,
//                                                    const WindowPlanes&, float t, float* running_row);
//   template <int N, bool kAnime> static void detail(int n, float* result, const WindowPlanes&,
//                                                    float t, int level);
//   template <int N, bool kAnime> static void whole(int n, float* result, const WindowPlanes&,
//                                                   float base_t, const float* level_t,
//                                                   float* running_row);
template <class Means>
struct TemporalFormsOf {
    template <int N>
    static void base_low(int n, float* result, const WindowPlanes& planes, float t, float* running_row) {
        Means::template base<N, true>(0, n >> 1, result, planes, t, running_row);
    }
    template <int N>
    static void base_high(int n, float* result, const WindowPlanes& planes, float t) {
        Means::template base<N, false>(n >> 1, n, result, planes, t, nullptr);
    }
    template <int N>
    static constexpr TemporalForms of() {
        return {&base_low<N>,
                &base_high<N>,
                &Means::template detail<N, false>,
                &Means::template detail<N, true>,
                &Means::template whole<N, false>,
                &Means::template whole<N, true>,
                &Means::template base_low_positions<N>,
                &Means::template rows<N, false>,
                &Means::template rows<N, true>};
    }
    static constexpr TemporalKernels kernels() { return {{of<1>(), of<2>(), of<3>(), of<4>()}}; }
};

}  // namespace quenlor
