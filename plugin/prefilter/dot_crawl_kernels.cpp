// The odd-phase kernels' portable forms, the double-precision ends every form shares, and
// the table.
#include "prefilter/dot_crawl_kernels.h"

#include <initializer_list>

#include "wavelet/wavelet_kernels.h"

namespace quenlor {
namespace {

constexpr double kH0 = kD4H0, kH1 = kD4H1, kH2 = kD4H2, kH3 = kD4H3;

inline double d(float v) { return static_cast<double>(v); }

// One synthesis pair in double precision: y[2j+1] and y[2j].
inline void synthesis_pair_double(const float* a, int m, int j, float* y) {
    // Adding m before the remainder keeps the index non-negative: for j = 0 and m = 256 the older
    // values are a[255] and a[254].
    const float a0 = a[j], a1 = a[(j + m - 1) % m], a2 = a[(j + m - 2) % m];
    y[2 * j + 1] = static_cast<float>(kH0 * d(a0) + kH2 * d(a1));
    y[2 * j] = static_cast<float>(kH1 * d(a1) + kH3 * d(a2));
}

}  // namespace

// Only the last two outputs wrap round to x[0]. The two before them are included so that the main
// loops can stop at a multiple of four outputs. The order of the sums affects rounding.
void odd_lowpass_analysis_tail(const float* x, int n, float* y) {
    const int h = n / 2;
    y[h - 4] = static_cast<float>(((kH3 * d(x[n - 4]) + kH1 * d(x[n - 6])) + kH2 * d(x[n - 5])) + kH0 * d(x[n - 7]));
    y[h - 3] = static_cast<float>(((kH3 * d(x[n - 2]) + kH1 * d(x[n - 4])) + kH2 * d(x[n - 3])) + kH0 * d(x[n - 5]));
    y[h - 2] = static_cast<float>(((kH1 * d(x[n - 2]) + kH2 * d(x[n - 1])) + kH0 * d(x[n - 3])) + kH3 * d(x[0]));
    y[h - 1] = static_cast<float>(((kH3 * d(x[2]) + kH2 * d(x[1])) + kH0 * d(x[n - 1])) + kH1 * d(x[0]));
}

void odd_lowpass_synthesis_ends(const float* a, int m, float* y) {
    // Pairs 0 and 1 wrap; the last two do not, but belong to the shared ends so that every form
    // rounds them alike.
    for (int j : {0, 1, m - 2, m - 1}) synthesis_pair_double(a, m, j, y);
}

void odd_lowpass_analysis_scalar0(const float* x, int n, float* y) {
    // For n = 512 the last k is 251, which reads up to x[506], so no index wraps.
    for (int k = 0; k < n / 2 - 4; ++k) {
        const float* p = x + 2 * k + 1;
        y[k] = ((kD4H0 * p[0] + kD4H1 * p[1]) + kD4H2 * p[2]) + kD4H3 * p[3];
    }
    odd_lowpass_analysis_tail(x, n, y);
}

void odd_lowpass_analysis_scalar1(const float* x, int n, float* y) {
    for (int k = 0; k < n / 2 - 4; ++k) {
        const float* p = x + 2 * k + 1;
        // Single-precision addition is not associative, so this grouping can differ from the
        // left-to-right sum in the last bit. Keep the two forms distinct.
        y[k] = (kD4H0 * p[0] + kD4H1 * p[1]) + (kD4H2 * p[2] + kD4H3 * p[3]);
    }
    odd_lowpass_analysis_tail(x, n, y);
}

void odd_lowpass_synthesis_scalar(const float* a, int m, float* y) {
    // Starting at 2 keeps a[j - 2] inside the array.
    for (int j = 2; j < m - 2; ++j) {
        y[2 * j + 1] = kD4H0 * a[j] + kD4H2 * a[j - 1];
        y[2 * j] = kD4H1 * a[j - 1] + kD4H3 * a[j - 2];
    }
    odd_lowpass_synthesis_ends(a, m, y);
}

// Starts from the portable forms, then lets each higher instruction set overwrite what it
// provides, so the calls must stay in ascending order. Set 1 with SSE2 alone keeps the portable
// analysis and takes the SSE2 synthesis.
void init_dot_crawl_kernels(DotCrawlKernels& k, KernelSet set, InstructionSet isa) {
    k.analysis = set == KernelSet::kInOrderRounding ? odd_lowpass_analysis_scalar0 : odd_lowpass_analysis_scalar1;
    k.synthesis = odd_lowpass_synthesis_scalar;
#if QUENLOR_X86_SIMD
    if (isa >= InstructionSet::kSse2) init_dot_crawl_kernels_sse2(k, set);
    if (isa >= InstructionSet::kSse3) init_dot_crawl_kernels_sse3(k, set);
    if (isa >= InstructionSet::kAvx2) init_dot_crawl_kernels_avx2(k, set);
#else
    (void)isa;
#endif
}

}  // namespace quenlor
