#include "wavelet/wavelet_kernels.h"

namespace quenlor {

// Element 0: kernel set 0 (SSE), element 1: kernel set 1 (SSE3). The copy is the same code
// in both sets.
const KernelTable<WaveletForwardFn> wavelet_forward_step{{wavelet_forward_step_sse, wavelet_forward_step_sse3}};
const KernelTable<WaveletInverseFn> wavelet_inverse_step{{wavelet_inverse_step_sse, wavelet_inverse_step_sse3}};
const KernelTable<CopyFloatsFn> copy_floats{{copy_floats_sse, copy_floats_sse}};

}  // namespace quenlor
