// The wavelet kernels' portable forms and their table.
#include "wavelet/wavelet_kernels.h"

namespace quenlor {

void init_wavelet_kernels(WaveletKernels& k, KernelSet set, InstructionSet isa) {
    k.forward_step = set == KernelSet::kInOrderRounding ? wavelet_forward_step_scalar0 : wavelet_forward_step_scalar1;
    k.inverse_step = wavelet_inverse_step_scalar;
    k.copy_floats = copy_floats_scalar;
#if QUENLOR_X86_SIMD
    if (isa >= InstructionSet::kSse2) init_wavelet_kernels_sse2(k, set);
    if (isa >= InstructionSet::kSse3) init_wavelet_kernels_sse3(k, set);
    if (isa >= InstructionSet::kAvx2) init_wavelet_kernels_avx2(k, set);
#else
    (void)isa;
#endif
}

void wavelet_forward_step_scalar0(const float* x, int n, float* y) {
    const int half = n / 2;
    for (int k = 0; k < half; ++k) {
        const float x0 = x[2 * k], x1 = x[2 * k + 1];
        const float x2 = x[(2 * k + 2) % n], x3 = x[(2 * k + 3) % n];
        y[k] = ((kD4H0 * x0 + kD4H1 * x1) + kD4H2 * x2) + kD4H3 * x3;
        y[half + k] = ((kD4H3 * x0 - kD4H2 * x1) - kD4H0 * x3) + kD4H1 * x2;
    }
}

void wavelet_forward_step_scalar1(const float* x, int n, float* y) {
    const int half = n / 2;
    for (int k = 0; k < half; ++k) {
        const float x0 = x[2 * k], x1 = x[2 * k + 1];
        const float x2 = x[(2 * k + 2) % n], x3 = x[(2 * k + 3) % n];
        y[k] = (kD4H0 * x0 + kD4H1 * x1) + (kD4H2 * x2 + kD4H3 * x3);
        y[half + k] = (kD4H3 * x0 - kD4H2 * x1) + (kD4H1 * x2 - kD4H0 * x3);
    }
}

void wavelet_inverse_step_scalar(const float* c, int m, float* y) {
    const float* a = c;
    const float* d = c + m;
    for (int k = 0; k < m; ++k) {
        const int p = (k + m - 1) % m;
        if (k < 2) {
            y[2 * k] = ((kD4H0 * a[k] + kD4H2 * a[p]) + kD4H3 * d[k]) + kD4H1 * d[p];
            y[2 * k + 1] = ((kD4H1 * a[k] + kD4H3 * a[p]) - kD4H2 * d[k]) - kD4H0 * d[p];
        } else {
            y[2 * k] = ((kD4H0 * a[k] + kD4H3 * d[k]) + kD4H2 * a[p]) + kD4H1 * d[p];
            y[2 * k + 1] = ((kD4H1 * a[k] - kD4H2 * d[k]) + kD4H3 * a[p]) - kD4H0 * d[p];
        }
    }
}

void copy_floats_scalar(float* dst, const float* src, int n) {
    for (int i = 0; i < n; ++i) dst[i] = src[i];
}

}  // namespace quenlor
