// Kernel set 0 of the odd-phase kernels (SSE, vertical adds), the scalar twins, the shared
// double-precision ends and the kernel tables.
#include "prefilter/dot_crawl_kernels.h"

#include <xmmintrin.h>

#include <initializer_list>

#include "wavelet/wavelet_kernels.h"

namespace quenlor {
namespace {

constexpr double kH0 = kD4H0, kH1 = kD4H1, kH2 = kD4H2, kH3 = kD4H3;

inline double d(float v) { return static_cast<double>(v); }

// One synthesis pair in double precision: y[2j+1] and y[2j].
inline void synthesis_pair_double(const float* a, int m, int j, float* y) {
    const float a0 = a[j], a1 = a[(j + m - 1) % m], a2 = a[(j + m - 2) % m];
    y[2 * j + 1] = static_cast<float>(kH0 * d(a0) + kH2 * d(a1));
    y[2 * j] = static_cast<float>(kH1 * d(a1) + kH3 * d(a2));
}

alignas(16) const float kH0s[4] = {kD4H0, kD4H0, kD4H0, kD4H0};
alignas(16) const float kH1s[4] = {kD4H1, kD4H1, kD4H1, kD4H1};
alignas(16) const float kH2s[4] = {kD4H2, kD4H2, kD4H2, kD4H2};
alignas(16) const float kH3s[4] = {kD4H3, kD4H3, kD4H3, kD4H3};
// Synthesis lanes: y[4q], y[4q+1], y[4q+2], y[4q+3].
alignas(16) const float kSynNear[4] = {kD4H1, kD4H0, kD4H1, kD4H0};
alignas(16) const float kSynFar[4] = {kD4H3, kD4H2, kD4H3, kD4H2};

void odd_lowpass_analysis_sse(const float* x, int n, float* y) {
    const __m128 c0 = _mm_load_ps(kH0s), c1 = _mm_load_ps(kH1s), c2 = _mm_load_ps(kH2s), c3 = _mm_load_ps(kH3s);
    const int blocks = n / 8 - 1;  // outputs 0 .. n/2 - 5
    for (int q = 0; q < blocks; ++q) {
        const float* p = x + 8 * q;
        const __m128 a = _mm_load_ps(p), b = _mm_load_ps(p + 4), c = _mm_load_ps(p + 8);
        const __m128 e = _mm_loadu_ps(p + 2), f = _mm_loadu_ps(p + 6);
        const __m128 x1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));  // x[2k+1]
        const __m128 x2 = _mm_shuffle_ps(e, f, _MM_SHUFFLE(2, 0, 2, 0));  // x[2k+2]
        const __m128 x3 = _mm_shuffle_ps(e, f, _MM_SHUFFLE(3, 1, 3, 1));  // x[2k+3]
        const __m128 x4 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 0, 2, 0));  // x[2k+4]
        __m128 s = _mm_add_ps(_mm_mul_ps(c0, x1), _mm_mul_ps(c1, x2));
        s = _mm_add_ps(s, _mm_mul_ps(c2, x3));
        s = _mm_add_ps(s, _mm_mul_ps(c3, x4));
        _mm_store_ps(y + 4 * q, s);
    }
    odd_lowpass_analysis_tail(x, n, y);
}

void odd_lowpass_synthesis_sse(const float* a, int m, float* y) {
    const __m128 near = _mm_load_ps(kSynNear), far = _mm_load_ps(kSynFar);
    for (int q = 1; q < m / 2 - 1; ++q) {
        const __m128 v = _mm_loadu_ps(a + 2 * q - 2);                   // a[2q-2 .. 2q+1]
        const __m128 an = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 2, 2, 1));  // a[2q-1], a[2q], a[2q], a[2q+1]
        const __m128 af = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 1, 0));  // a[2q-2], a[2q-1], a[2q-1], a[2q]
        _mm_store_ps(y + 4 * q, _mm_add_ps(_mm_mul_ps(near, an), _mm_mul_ps(far, af)));
    }
    odd_lowpass_synthesis_ends(a, m, y);
}

}  // namespace

void odd_lowpass_analysis_tail(const float* x, int n, float* y) {
    const int h = n / 2;
    y[h - 4] = static_cast<float>(((kH3 * d(x[n - 4]) + kH1 * d(x[n - 6])) + kH2 * d(x[n - 5])) + kH0 * d(x[n - 7]));
    y[h - 3] = static_cast<float>(((kH3 * d(x[n - 2]) + kH1 * d(x[n - 4])) + kH2 * d(x[n - 3])) + kH0 * d(x[n - 5]));
    y[h - 2] = static_cast<float>(((kH1 * d(x[n - 2]) + kH2 * d(x[n - 1])) + kH0 * d(x[n - 3])) + kH3 * d(x[0]));
    y[h - 1] = static_cast<float>(((kH3 * d(x[2]) + kH2 * d(x[1])) + kH0 * d(x[n - 1])) + kH1 * d(x[0]));
}

void odd_lowpass_synthesis_ends(const float* a, int m, float* y) {
    for (int j : {0, 1, m - 2, m - 1}) synthesis_pair_double(a, m, j, y);
}

void odd_lowpass_analysis_scalar0(const float* x, int n, float* y) {
    for (int k = 0; k < n / 2 - 4; ++k) {
        const float* p = x + 2 * k + 1;
        y[k] = ((kD4H0 * p[0] + kD4H1 * p[1]) + kD4H2 * p[2]) + kD4H3 * p[3];
    }
    odd_lowpass_analysis_tail(x, n, y);
}

void odd_lowpass_analysis_scalar1(const float* x, int n, float* y) {
    for (int k = 0; k < n / 2 - 4; ++k) {
        const float* p = x + 2 * k + 1;
        y[k] = (kD4H0 * p[0] + kD4H1 * p[1]) + (kD4H2 * p[2] + kD4H3 * p[3]);
    }
    odd_lowpass_analysis_tail(x, n, y);
}

void odd_lowpass_synthesis_scalar(const float* a, int m, float* y) {
    for (int j = 2; j < m - 2; ++j) {
        y[2 * j + 1] = kD4H0 * a[j] + kD4H2 * a[j - 1];
        y[2 * j] = kD4H1 * a[j - 1] + kD4H3 * a[j - 2];
    }
    odd_lowpass_synthesis_ends(a, m, y);
}

const KernelTable<OddLowpassAnalysisFn> odd_lowpass_analysis{{odd_lowpass_analysis_sse, odd_lowpass_analysis_sse3}};
const KernelTable<OddLowpassSynthesisFn> odd_lowpass_synthesis{
    {odd_lowpass_synthesis_sse, odd_lowpass_synthesis_sse3}};

}  // namespace quenlor
