// Odd-phase low-pass kernels of the dot-crawl reduction: one D4 level taken one sample later
// than the wavelet steps, approximation only.
//
// Preconditions for every form: arrays 16-byte aligned, input and output distinct,
// n/2 and m multiples of 4 and at least 8.
#pragma once

#include "common/kernel_table.h"

namespace quenlor {

// y[k] = h0 x[2k+1] + h1 x[2k+2] + h2 x[2k+3] + h3 x[2k+4], indices mod n, k = 0..n/2-1.
using OddLowpassAnalysisFn = void (*)(const float* x, int n, float* y);
// y[2j+1] = h0 a[j] + h2 a[j-1], y[2j] = h1 a[j-1] + h3 a[j-2], indices mod m, j = 0..m-1.
using OddLowpassSynthesisFn = void (*)(const float* a, int m, float* y);

struct DotCrawlKernels {
    OddLowpassAnalysisFn analysis;  // differs between the kernel sets
    OddLowpassSynthesisFn synthesis;
};
void init_dot_crawl_kernels(DotCrawlKernels& k, KernelSet set, InstructionSet isa);

// Portable forms. The analysis of set 0 sums left to right, that of set 1 in pairs; the
// synthesis is the same in both sets.
void odd_lowpass_analysis_scalar0(const float* x, int n, float* y);
void odd_lowpass_analysis_scalar1(const float* x, int n, float* y);
void odd_lowpass_synthesis_scalar(const float* a, int m, float* y);

// The outputs where the periodic wrap falls, shared by every form: they are formed in
// double precision and rounded to single once.
// Analysis: y[n/2-4 .. n/2-1].
void odd_lowpass_analysis_tail(const float* x, int n, float* y);
// Synthesis: y[0..3] and y[2m-4 .. 2m-1].
void odd_lowpass_synthesis_ends(const float* a, int m, float* y);

// The x86 forms: SSE2 sums vertically (set 0's analysis) and serves the synthesis of both
// sets, SSE3 forms set 1's analysis with horizontal adds, AVX2 takes eight outputs per vector
// in either set's order.
void init_dot_crawl_kernels_sse2(DotCrawlKernels& k, KernelSet set);
void init_dot_crawl_kernels_sse3(DotCrawlKernels& k, KernelSet set);
void init_dot_crawl_kernels_avx2(DotCrawlKernels& k, KernelSet set);

}  // namespace quenlor
