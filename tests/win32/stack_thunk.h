// Calls into the plug-in from a stack of a chosen alignment. The real host gives its callbacks
// a stack aligned to 4 bytes only; a plug-in that assumes 16 crashes or computes garbage there.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace quenlor::win32test {

// Calls fn with the given 32-bit argument words, the first argument lowest on the stack, so
// that at fn's entry the stack pointer is offset bytes (0, 4, 8 or 12) away from the 16-byte
// alignment the compiler assumes; 0 is the aligned call. Serves __cdecl and __stdcall alike.
std::uint32_t call_with_stack_offset(int offset, const void* fn, std::initializer_list<std::uint32_t> args);

template <class T>
std::uint32_t word(T value) {
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
    else
        return static_cast<std::uint32_t>(value);
}

}  // namespace quenlor::win32test
