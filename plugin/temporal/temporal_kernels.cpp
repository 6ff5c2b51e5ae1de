// Portable forms of the temporal means and their table: the same operations in the same
// order as the SSE2 forms, one position at a time, so that they match bit for bit.
#include <cmath>
#include <cstddef>

#include "common/layout.h"
#include "common/reciprocal.h"
#include "temporal/temporal_forms.h"
#include "temporal/temporal_kernels.h"

namespace quenlor {
namespace {

// The strict comparison gives 0 at d == t and for a NaN distance. With t = 4, x = 5 and r = 3, d
// is 2 and the weight 4.
inline float range_weight(float x, float r, float t) {
    const float d = std::fabs(x - r);
    const float gap = t - d;
    return d < t ? gap * gap : 0.0f;
}

inline float linear_weight(float x, float r, float t) {
    const float d = std::fabs(x - r);
    return d < t ? t - d : 0.0f;
}

// Neighbours are judged against ref, while c enters as the centre with weight 2q. With kHalving,
// num and den double after every distance but the last, so nearer frames end up heavier: for N = 2
// the centre has 4q, distance 1 has 2W and distance 2 has W. The centre also keeps den above zero
// for a positive t.
template <int N, bool kHalving>
inline void range_mean(const WindowPlanes& planes, std::size_t off, float c, float ref, float t, float q, float& num,
                       float& den) {
    num = c * q;
    num = num + num;
    den = q + q;
    for (int d = 1; d <= N; ++d) {
        const float xm = planes.plane[2 * (d - 1)][off];
        const float xp = planes.plane[2 * (d - 1) + 1][off];
        const float wm = range_weight(xm, ref, t);
        const float wp = range_weight(xp, ref, t);
        den = den + wm;
        den = den + wp;
        num = num + wm * xm;
        num = num + wp * xp;
        if (kHalving && d < N) {
            num = num + num;
            den = den + den;
        }
    }
}

template <int N, bool kRunning>
void base_mean(int row_begin, int row_end, float* result, const WindowPlanes& planes, float t, float* running_row,
               int j_begin = 0, int j_end = kBasePositions) {
    const float* current = planes.plane[2 * N];
    const float q = t * t;
    // Seeded from row 0 of the current plane, so in that row the running value equals c and gets
    // the full range weight.
    if (kRunning)
        for (int j = j_begin; j < j_end; ++j) running_row[j] = current[j];
    for (int i = row_begin; i < row_end; ++i) {
        for (int j = j_begin; j < j_end; ++j) {
            const std::size_t off = std::size_t(i) * kPlaneStride + j;
            const float c = current[off];
            float num, den;
            range_mean<N, true>(planes, off, c, c, t, q, num, den);
            if (kRunning) {
                const float s = running_row[j];
                float w = range_weight(s, c, t);
                // N - 1 doublings give the previous output the scale of a distance-1 neighbour: 4W
                // for N = 3.
                for (int k = 1; k < N; ++k) w = w + w;
                den = den + w;
                num = num + w * s;
            }
            const float out = num * reciprocal_estimate(den);
            result[off] = out;
            // The filtered value, not the input, is carried on, so each row depends on the one
            // above and rows must run in increasing order; positions stay independent.
            if (kRunning) running_row[j] = out;
        }
    }
}

template <int N, bool kAnime>
void detail_mean(int n, float* result, const WindowPlanes& planes, float t, int level, int row_begin = 0,
                 int row_end = -1) {
    // Any other level leaves result untouched.
    if (level < 1 || level > 3) return;
    const int begin = kPlaneStride >> level;
    const int end = 2 * begin;
    const float* current = planes.plane[2 * N];
    const float q = t * t;
    // A negative row_end stands for n, which lets detail and whole leave the row range out.
    for (int i = row_begin; i < (row_end < 0 ? n : row_end); ++i) {
        for (int j = begin; j < end; ++j) {
            const std::size_t off = std::size_t(i) * kPlaneStride + j;
            const float c = current[off];
            // The centre weighs t, which is what linear_weight gives at distance zero.
            float num = c * t;
            float den = t;
            for (int d = 1; d <= N; ++d) {
                const float xm = planes.plane[2 * (d - 1)][off];
                const float xp = planes.plane[2 * (d - 1) + 1][off];
                const float vm = linear_weight(xm, c, t);
                const float vp = linear_weight(xp, c, t);
                den = den + vm;
                den = den + vp;
                num = num + vm * xm;
                num = num + vp * xp;
            }
            float m = num * reciprocal_estimate(den);
            if (kAnime) {
                // Doubling the magnitude tests it against t / 2: with t = 4, an estimate of 1.5
                // becomes 0 and one of 2 stays. Neighbours are then judged by their distance from
                // zero.
                float a = std::fabs(m);
                a = a + a;
                if (a < t) m = 0.0f;
            }
            // Overwrites num and den of the first pass; only the estimate m carries over, as the
            // reference. The centre is still c, so a zeroed estimate does not by itself zero the
            // output.
            range_mean<N, !kAnime>(planes, off, c, m, t, q, num, den);
            result[off] = num * reciprocal_estimate(den);
        }
    }
}

struct Means {
    template <int N, bool kRunning>
    static void base(int row_begin, int row_end, float* result, const WindowPlanes& planes, float t,
                     float* running_row) {
        base_mean<N, kRunning>(row_begin, row_end, result, planes, t, running_row);
    }
    template <int N, bool kAnime>
    static void detail(int n, float* result, const WindowPlanes& planes, float t, int level) {
        detail_mean<N, kAnime>(n, result, planes, t, level);
    }
    // The five runs one after another.
    template <int N, bool kAnime>
    static void whole(int n, float* result, const WindowPlanes& planes, float base_t, const float* level_t,
                      float* running_row) {
        base_mean<N, true>(0, n >> 1, result, planes, base_t, running_row);
        // The lower base band has no running row and shares its threshold with level 3.
        base_mean<N, false>(n >> 1, n, result, planes, level_t[2], nullptr);
        for (int level = 3; level >= 1; --level) detail_mean<N, kAnime>(n, result, planes, level_t[level - 1], level);
    }
    template <int N>
    static void base_low_positions(int n, int j_begin, int j_end, float* result, const WindowPlanes& planes, float t,
                                   float* running_row) {
        base_mean<N, true>(0, n >> 1, result, planes, t, running_row, j_begin, j_end);
    }
    template <int N, bool kAnime>
    static void rows(int n, int row_begin, int row_end, float* result, const WindowPlanes& planes,
                     const float* level_t) {
        const int half = n >> 1;
        // A range may straddle the middle: for n = 800, rows 384..415 get base values here only
        // from row 400 on, because the rows above belong to base_low_positions.
        if (row_end > half)
            base_mean<N, false>(row_begin > half ? row_begin : half, row_end, result, planes, level_t[2], nullptr);
        for (int level = 3; level >= 1; --level)
            detail_mean<N, kAnime>(n, result, planes, level_t[level - 1], level, row_begin, row_end);
    }
};

}  // namespace

void init_temporal_kernels(TemporalKernels& k, InstructionSet isa) {
    // The portable table goes in first and serves where no x86 set applies. The wider sets follow
    // in ascending order, so the last one that isa allows wins; this relies on the order of the
    // InstructionSet values.
    k = TemporalFormsOf<Means>::kernels();
#if QUENLOR_X86_SIMD
    if (isa >= InstructionSet::kSse2) init_temporal_kernels_sse2(k);
    if (isa >= InstructionSet::kAvx2) init_temporal_kernels_avx2(k);
    if (isa >= InstructionSet::kAvx512) init_temporal_kernels_avx512(k);
#else
    (void)isa;
#endif
}

}  // namespace quenlor
