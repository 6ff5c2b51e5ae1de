// One level of the periodic Daubechies 4-tap transform, its inverse, and a float copy.
//
// Preconditions for every form: arrays 16-byte aligned, input and output distinct,
// n/2 and m multiples of 4 and at least 8, copy counts multiples of 8.
#pragma once

#include <bit>
#include <cstdint>

#include "common/kernel_table.h"

namespace quenlor {

// Filter taps, the single-precision values nearest to their closed forms.
inline constexpr float kD4H0 = std::bit_cast<float>(std::uint32_t{0x3EF746EA});  //  0.482962906
inline constexpr float kD4H1 = std::bit_cast<float>(std::uint32_t{0x3F5625EF});  //  0.836516321
inline constexpr float kD4H2 = std::bit_cast<float>(std::uint32_t{0x3E6585F8});  //  0.224143863
inline constexpr float kD4H3 = std::bit_cast<float>(std::uint32_t{0xBE0483EE});  // -0.129409522

// x[0..n) -> y[0..n/2) approximation, y[n/2..n) detail.
using WaveletForwardFn = void (*)(const float* x, int n, float* y);
// c[0..m) approximation and c[m..2m) detail -> y[0..2m).
using WaveletInverseFn = void (*)(const float* c, int m, float* y);
using CopyFloatsFn = void (*)(float* dst, const float* src, int n);

// One level down each of `width` columns of a strip, in place: each column, n (forward) or 2m
// (inverse) values in rows `stride` floats apart, transformed as the steps above transform a
// contiguous signal, bit for bit. width is a multiple of 8 and at most kMaxColumnWidth, stride
// a multiple of 4 and at least width; scratch holds n/2 (or m) rows of width floats. x,
// scratch 16-byte aligned; n/2 and m at least 2.
inline constexpr int kMaxColumnWidth = 64;
using WaveletForwardColumnsFn = void (*)(float* x, int stride, int n, int width, float* scratch);
using WaveletInverseColumnsFn = void (*)(float* c, int stride, int m, int width, float* scratch);

struct WaveletKernels {
    WaveletForwardFn forward_step;  // differs between the kernel sets
    WaveletInverseFn inverse_step;
    CopyFloatsFn copy_floats;
    WaveletForwardColumnsFn forward_columns;  // differs between the kernel sets
    WaveletInverseColumnsFn inverse_columns;
};
void init_wavelet_kernels(WaveletKernels& k, KernelSet set, InstructionSet isa);

// Portable forms. The forward step of kernel set 0 sums left to right, that of set 1 in
// pairs; the inverse step and the copy are the same in both sets.
void wavelet_forward_step_scalar0(const float* x, int n, float* y);
void wavelet_forward_step_scalar1(const float* x, int n, float* y);
void wavelet_inverse_step_scalar(const float* c, int m, float* y);
void copy_floats_scalar(float* dst, const float* src, int n);
// Each column gathered into scratch, stepped there and put back.
void wavelet_forward_columns_scalar0(float* x, int stride, int n, int width, float* scratch);
void wavelet_forward_columns_scalar1(float* x, int stride, int n, int width, float* scratch);
void wavelet_inverse_columns_scalar(float* c, int stride, int m, int width, float* scratch);

// The x86 forms: SSE2 rearranges with unpacks and sums vertically (set 0's forward step),
// SSE3 sums pairs with horizontal adds (set 1's), AVX2 takes eight outputs per vector in
// either set's order.
void init_wavelet_kernels_sse2(WaveletKernels& k, KernelSet set);
void init_wavelet_kernels_sse3(WaveletKernels& k, KernelSet set);
void init_wavelet_kernels_avx2(WaveletKernels& k, KernelSet set);

}  // namespace quenlor
