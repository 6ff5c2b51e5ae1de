/*
 * Rebuilds each luma column through wavelet steps whose detail has had its alternating runs
 * zeroed, then lets a per-pixel test decide whether the rebuilt value is stored. Detail is cleaned
 * on two phases, the column's own and one line later, since each step halves the sampling.
 * reduce_dot_crawl does both parts column by column; the two functions after it split them into a
 * column pass and a row pass with the same result, provided all columns are rebuilt before any row
 * is written.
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
    const float c = b[j];
    const bool neg = std::signbit(c);
    for (int i : {2, 4})
        if (std::signbit(b[j + i * s]) != neg || !differ_less(b[j + i * s], c, kSameSignLimit)) return false;
    // Opposite signs make the difference the sum of both magnitudes, hence the wider limit: 300,
    // -320, 310, -290, 305 passes with differences 620, 10, 590 and 5.
    for (int i : {1, 3})
        if (std::signbit(b[j + i * s]) == neg || !differ_less(b[j + i * s], c, kOppositeSignLimit)) return false;
    return true;
}

}  // namespace

void zero_alternating_runs(const float* b, float* o, int n) {
    for (int j = 0; j < n; ++j) o[j] = b[j];
    // The tests read b, not o, so a zero already written cannot break up a later run. An isolated
    // run of five at 10..14 loses only 10 and 14; in a run of eight similar magnitudes the forward
    // pass zeroes the first four and the backward pass the last four.
    for (int j = 0; j + 4 < n; ++j)
        if (alternating_run(b, j, 1)) o[j] = 0.0f;
    for (int j = 4; j < n; ++j)
        if (alternating_run(b, j, -1)) o[j] = 0.0f;
}

bool dot_crawl_writes_back(int c, int f, int p, int n, int l, int r) {
    // All limits are strict. When p comes from the current frame itself, as it may at the ends of
    // the clip, c - p is 0 and nothing is written back.
    return std::abs(c - f) > kRebuiltLimit && std::abs(c - p) > kRebuiltLimit && std::abs(c - n) > kRebuiltLimit &&
           (std::abs(c - l) > kNeighbourLimit || std::abs(c - r) > kNeighbourLimit);
}

namespace {

// Steps 1 to 9 for column x: the rebuilt column in s[pad .. pad + h).
void rebuild_column(const DotCrawlKernels& odd, const WaveletKernels& wavelet, const PIXEL_YC* col, int h,
                    std::ptrdiff_t stride, float* columns) {
    constexpr int len = kDotCrawlColumn, half = kDotCrawlColumn / 2;
    const int pad = (len - h) / 2;
    float* s = columns;
    float* t = columns + kColumnFloats;
    float* u = columns + 2 * kColumnFloats;
    const WaveletForwardFn forward = wavelet.forward_step;
    const WaveletInverseFn inverse = wavelet.inverse_step;
    const CopyFloatsFn copy = wavelet.copy_floats;

    // Repeating the edge pixels keeps the periodic wrap of the odd kernels outside the picture:
    // for h = 480, pad is 16 and the picture fills s[16..495].
    const float top = col[0].y, bottom = col[(h - 1) * stride].y;
    for (int i = 0; i < pad; ++i) s[i] = top;
    for (int r = 0; r < h; ++r) s[pad + r] = col[r * stride].y;
    for (int i = pad + h; i < len; ++i) s[i] = bottom;

    forward(s, len, t);         // a | d
    odd.synthesis(t, half, u);  // low-pass part, one line later
    forward(u, len, s);         // a' | d'
    // u has been consumed by the transform, so its upper half serves as scratch;
    // zero_alternating_runs needs distinct arrays, hence the copy back.
    zero_alternating_runs(s + half, u + half, half);
    copy(s + half, u + half, half);
    zero_alternating_runs(t + half, u + half, half);
    copy(t + half, u + half, half);
    inverse(s, half, u);      // cleaned shifted low-pass part
    // Writes only the lower half of t, so the cleaned d in the upper half survives for the final
    // inverse.
    odd.analysis(u, len, t);  // cleaned a, on the column's phase
    inverse(t, half, s);      // rebuilt column
}

// Adding a half before truncation rounds non-negative values to nearest: 99.6 becomes 100.1, then
// 100.
inline int rebuilt_value(float v) { return static_cast<std::int16_t>(static_cast<std::int32_t>(v + 0.5f)); }

// The write-back of pixel x of one row; column 0 and column w - 1 take their one existing
// neighbour for both sides.
inline void write_back(PIXEL_YC* cur, const PIXEL_YC* previous, const PIXEL_YC* next, int x, int w, int f) {
    // Mirroring at the edges needs w of at least 2.
    const int xl = x == 0 ? 1 : x - 1;
    const int xr = x == w - 1 ? w - 2 : x + 1;
    const int c = cur[x].y;
    if (dot_crawl_writes_back(c, f, previous[x].y, next[x].y, cur[xl].y, cur[xr].y))
        cur[x].y = static_cast<std::int16_t>(f);
}

}  // namespace

void reduce_dot_crawl(const DotCrawlKernels& odd, const WaveletKernels& wavelet, const PIXEL_YC* previous,
                      PictureView current, const PIXEL_YC* next, float* columns) {
    const int w = current.w, h = current.h;
    const std::ptrdiff_t stride = current.stride;
    PIXEL_YC* const cur = current.data;
    const int pad = (kDotCrawlColumn - h) / 2;
    for (int x = 0; x < w; ++x) {
        // Column x is still unmodified here, because write_back changes only its own column.
        // During the write-back the left neighbour is already final and the right one still
        // original, as in the row pass.
        rebuild_column(odd, wavelet, cur + x, h, stride, columns);
        for (int r = 0; r < h; ++r) {
            const std::ptrdiff_t at = r * stride;
            write_back(cur + at, previous + at, next + at, x, w, rebuilt_value(columns[pad + r]));
        }
    }
}

void rebuild_dot_crawl_columns(const DotCrawlKernels& odd, const WaveletKernels& wavelet, ConstPictureView current,
                               std::int16_t* rebuilt, float* columns, int x_begin, int x_end) {
    const int h = current.h;
    const int pad = (kDotCrawlColumn - h) / 2;
    for (int x = x_begin; x < x_end; ++x) {
        rebuild_column(odd, wavelet, current.data + x, h, current.stride, columns);
        // Disjoint column ranges write distinct elements and can run together if each has its own
        // columns buffer.
        for (int r = 0; r < h; ++r) rebuilt[std::size_t(r) * kMaxWidth + x] = static_cast<std::int16_t>(rebuilt_value(columns[pad + r]));
    }
}

void write_back_dot_crawl_rows(const PIXEL_YC* previous, PictureView current, const PIXEL_YC* next,
                               const std::int16_t* rebuilt, int r_begin, int r_end) {
    for (int r = r_begin; r < r_end; ++r) {
        const std::ptrdiff_t at = r * static_cast<std::ptrdiff_t>(current.stride);
        const std::int16_t* f = rebuilt + std::size_t(r) * kMaxWidth;
        // Must run left to right, since each test reads the left pixel after its rewrite.
        for (int x = 0; x < current.w; ++x) write_back(current.data + at, previous + at, next + at, x, current.w, f[x]);
    }
}

}  // namespace quenlor
