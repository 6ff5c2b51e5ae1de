/*
 * Takes each luma column through two wavelet decompositions one line apart, so that alternating
 * detail is caught on either phase. Both detail bands are cleaned, the shifted phase is folded
 * back into the first, and one inverse step rebuilds the column. A pixel takes the rebuilt value
 * only if it also differs from its neighbours in space and time. Where previous or next is the
 * current picture itself, that difference is 0 and the luma stays as it was.
 */
#include "prefilter/dot_crawl.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "common/layout.h"
#include "prefilter/dot_crawl_kernels.h"
#include "wavelet/wavelet_kernels.h"

namespace quenlor {
namespace {

constexpr float kSameSignLimit = 150.0f;
constexpr float kOppositeSignLimit = 700.0f;
constexpr int kRebuiltLimit = 20;    // against the rebuilt value and the neighbouring frames
constexpr int kNeighbourLimit = 40;  // against the horizontal neighbours

inline bool differ_less(float a, float b, float limit) { return std::fabs(a - b) < limit; }

// b[j] and its four neighbours at offsets s, 2s, 3s, 4s alternate in sign with similar
// magnitudes.
inline bool alternating_run(const float* b, int j, int s) {
    // The differences are signed, so for opposite signs the limit bounds the sum of the
    // magnitudes. The run 300, -300, 300, -300, 300 gives 0 and 600 and passes; with 400 the 800
    // fails, which keeps strong detail.
    const float c = b[j];
    const bool neg = std::signbit(c);
    for (int i : {2, 4})
        if (std::signbit(b[j + i * s]) != neg || !differ_less(b[j + i * s], c, kSameSignLimit)) return false;
    for (int i : {1, 3})
        if (std::signbit(b[j + i * s]) == neg || !differ_less(b[j + i * s], c, kOppositeSignLimit)) return false;
    return true;
}

}  // namespace

// Tests read b, never o, so a zeroed value cannot break up a run still being examined. An isolated
// run of five loses its first and last values and keeps the middle three; one of eight equal
// magnitudes loses all of them.
void zero_alternating_runs(const float* b, float* o, int n) {
    for (int j = 0; j < n; ++j) o[j] = b[j];
    for (int j = 0; j + 4 < n; ++j)
        if (alternating_run(b, j, 1)) o[j] = 0.0f;
    for (int j = 4; j < n; ++j)
        if (alternating_run(b, j, -1)) o[j] = 0.0f;
}

bool dot_crawl_writes_back(int c, int f, int p, int n, int l, int r) {
    return std::abs(c - f) > kRebuiltLimit && std::abs(c - p) > kRebuiltLimit && std::abs(c - n) > kRebuiltLimit &&
           (std::abs(c - l) > kNeighbourLimit || std::abs(c - r) > kNeighbourLimit);
}

void reduce_dot_crawl(const DotCrawlKernels& odd, const WaveletKernels& wavelet, const PIXEL_YC* previous,
                      PictureView current, const PIXEL_YC* next, float* columns) {
    constexpr int len = kDotCrawlColumn, half = kDotCrawlColumn / 2;
    const int w = current.w, h = current.h;
    const std::ptrdiff_t stride = current.stride;
    PIXEL_YC* const cur = current.data;
    // A height of 480 gives 16 lines of padding at each end, filled with the end pixels so that
    // the periodic wrap stays outside the picture.
    const int pad = (len - h) / 2;
    float* s = columns;
    float* t = columns + kColumnFloats;
    float* u = columns + 2 * kColumnFloats;
    const WaveletForwardFn forward = wavelet.forward_step;
    const WaveletInverseFn inverse = wavelet.inverse_step;
    const CopyFloatsFn copy = wavelet.copy_floats;

    for (int x = 0; x < w; ++x) {
        const PIXEL_YC* col = cur + x;
        const float top = col[0].y, bottom = col[(h - 1) * stride].y;
        for (int i = 0; i < pad; ++i) s[i] = top;
        for (int r = 0; r < h; ++r) s[pad + r] = col[r * stride].y;
        for (int i = pad + h; i < len; ++i) s[i] = bottom;

        forward(s, len, t);         // a | d
        odd.synthesis(t, half, u);  // low-pass part, one line later
        forward(u, len, s);         // a' | d'
        // The upper half of u serves as scratch space here, free once forward has read u.
        zero_alternating_runs(s + half, u + half, half);
        copy(s + half, u + half, half);
        zero_alternating_runs(t + half, u + half, half);
        copy(t + half, u + half, half);
        inverse(s, half, u);      // cleaned shifted low-pass part
        // Analysis fills only the lower half of t, so the cleaned d above it survives for the last
        // inverse step.
        odd.analysis(u, len, t);  // cleaned a, on the column's phase
        inverse(t, half, s);      // rebuilt column

        // Column 0 and column w - 1 take their one existing neighbour for both sides.
        const int xl = x == 0 ? 1 : x - 1;
        // The left neighbour may already be rewritten, while the right one is still original
        // except in the last column. The width must be at least 2.
        const int xr = x == w - 1 ? w - 2 : x + 1;
        for (int r = 0; r < h; ++r) {
            const std::ptrdiff_t at = r * stride;
            const int f = static_cast<std::int16_t>(static_cast<std::int32_t>(s[pad + r] + 0.5f));
            const int c = cur[at + x].y;
            if (dot_crawl_writes_back(c, f, previous[at + x].y, next[at + x].y, cur[at + xl].y, cur[at + xr].y))
                cur[at + x].y = static_cast<std::int16_t>(f);
        }
    }
}

}  // namespace quenlor
