// The wavelet kernels' portable forms and their table.
#include "wavelet/wavelet_kernels.h"

#include <cstddef>

namespace quenlor {

// Splits a periodic signal into half-length approximation and detail and rebuilds it, for one
// contiguous signal or a strip of columns. The table gets its portable forms first, so each entry
// is set before an x86 form may replace it. The column forms gather one column into scratch, run
// the matching step and write the result back, which keeps their values identical to the step's.
void init_wavelet_kernels(WaveletKernels& k, KernelSet set, InstructionSet isa) {
    k.forward_step = set == KernelSet::kInOrderRounding ? wavelet_forward_step_scalar0 : wavelet_forward_step_scalar1;
    k.inverse_step = wavelet_inverse_step_scalar;
    k.copy_floats = copy_floats_scalar;
    k.forward_columns =
        set == KernelSet::kInOrderRounding ? wavelet_forward_columns_scalar0 : wavelet_forward_columns_scalar1;
    k.inverse_columns = wavelet_inverse_columns_scalar;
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
        // The modulo wraps the last pair round to the start: for n = 8 and k = 3, x2 is x[0] and
        // x3 is x[1].
        const float x2 = x[(2 * k + 2) % n], x3 = x[(2 * k + 3) % n];
        y[k] = ((kD4H0 * x0 + kD4H1 * x1) + kD4H2 * x2) + kD4H3 * x3;
        // The detail taps cancel on a constant signal: all ones give about 1.41421 in y[k] and
        // about 0 here.
        y[half + k] = ((kD4H3 * x0 - kD4H2 * x1) - kD4H0 * x3) + kD4H1 * x2;
    }
}

void wavelet_forward_step_scalar1(const float* x, int n, float* y) {
    const int half = n / 2;
    for (int k = 0; k < half; ++k) {
        const float x0 = x[2 * k], x1 = x[2 * k + 1];
        const float x2 = x[(2 * k + 2) % n], x3 = x[(2 * k + 3) % n];
        // The products are those of set 0; pairing the sums changes only the rounding, so the two
        // forms are not interchangeable bit for bit.
        y[k] = (kD4H0 * x0 + kD4H1 * x1) + (kD4H2 * x2 + kD4H3 * x3);
        y[half + k] = (kD4H3 * x0 - kD4H2 * x1) + (kD4H1 * x2 - kD4H0 * x3);
    }
}

void wavelet_inverse_step_scalar(const float* c, int m, float* y) {
    const float* a = c;
    const float* d = c + m;
    for (int k = 0; k < m; ++k) {
        // Previous coefficient, periodic: k = 0 takes m - 1. Adding m keeps the dividend from
        // going negative.
        const int p = (k + m - 1) % m;
        // Both branches add the same four products in a different order. Merging them would change
        // the rounding of some outputs.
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

namespace {

// A column of `length` values goes to scratch[0 .. length), its transform to
// scratch[length .. 2 length) (scratch holds at least four times length floats) and back.
template <class Step>
void step_each_column(float* x, int stride, int length, int width, float* scratch, Step step) {
    // The step needs separate input and output, because it still reads early inputs after writing
    // early outputs.
    float* out = scratch + length;
    for (int j = 0; j < width; ++j) {
        for (int i = 0; i < length; ++i) scratch[i] = x[std::size_t(i) * stride + j];
        step(scratch, out);
        for (int i = 0; i < length; ++i) x[std::size_t(i) * stride + j] = out[i];
    }
}

}  // namespace

void wavelet_forward_columns_scalar0(float* x, int stride, int n, int width, float* scratch) {
    step_each_column(x, stride, n, width, scratch,
                     [n](const float* in, float* out) { wavelet_forward_step_scalar0(in, n, out); });
}

void wavelet_forward_columns_scalar1(float* x, int stride, int n, int width, float* scratch) {
    step_each_column(x, stride, n, width, scratch,
                     [n](const float* in, float* out) { wavelet_forward_step_scalar1(in, n, out); });
}

void wavelet_inverse_columns_scalar(float* c, int stride, int m, int width, float* scratch) {
    // m counts one half, so the gathered column holds 2 * m values, approximation first.
    step_each_column(c, stride, 2 * m, width, scratch,
                     [m](const float* in, float* out) { wavelet_inverse_step_scalar(in, m, out); });
}

}  // namespace quenlor
