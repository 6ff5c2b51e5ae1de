// A kernel with processor variants is reached only through a KernelTable indexed by the
// kernel set: 0 needs SSE, 1 needs SSE3. The kernel set is ProcessorMode - 1.
#pragma once

namespace quenlor {

template <class Fn>
struct KernelTable {
    Fn variant[2];
    constexpr Fn operator[](int kernel_set) const { return variant[kernel_set]; }
};

}  // namespace quenlor
