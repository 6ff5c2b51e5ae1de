// What the kernel tests share: buffers with guard areas, one bit-for-bit comparison, and the
// iteration over the forms of a family's table entry (support/forms.h says which can run here).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "common/layout.h"
#include "common/processor.h"
#include "support/forms.h"

namespace quenlor::testing {

// ---- guarded buffers -----------------------------------------------------------------------

// The value that fills guard areas and unwritten memory: a NaN no kernel produces, 0x5A5A in
// every 16-bit lane.
template <class T>
T sentinel();
template <>
float sentinel<float>();
template <>
std::int16_t sentinel<std::int16_t>();
template <>
PIXEL_YC sentinel<PIXEL_YC>();
template <>
LineEntry sentinel<LineEntry>();

template <class T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
template <class T>
bool is_sentinel(const T& v) {
    return same_bits(v, sentinel<T>());
}

// n elements, 16-byte aligned, filled with the sentinel. Guarded: kGuard sentinels on each
// side catch stray writes; exact: nothing around the data, so that the sanitizer build catches
// stray reads.
template <class T>
class GuardedBuffer {
public:
    static constexpr std::size_t kGuard = 16;  // elements; 16 * sizeof(T) keeps the alignment
    enum Guards { kGuarded, kExact };

    explicit GuardedBuffer(std::size_t n, Guards guards = kGuarded) : n_(n), guard_(guards == kGuarded ? kGuard : 0) {
        const std::size_t bytes = (sizeof(T) * (n + 2 * guard_) + 15) / 16 * 16;
        raw_ = static_cast<T*>(std::aligned_alloc(16, bytes == 0 ? 16 : bytes));
        for (std::size_t i = 0; i < n + 2 * guard_; ++i) raw_[i] = sentinel<T>();
    }
    ~GuardedBuffer() { std::free(raw_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    T* data() { return raw_ + guard_; }
    const T* data() const { return raw_ + guard_; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    std::size_t size() const { return n_; }

    void fill(const T& v) {
        for (std::size_t i = 0; i < n_; ++i) data()[i] = v;
    }
    // The data back to the sentinel (the guards are left as they are).
    void clear() { fill(sentinel<T>()); }
    void assign(const std::vector<T>& v) { std::memcpy(data(), v.data(), sizeof(T) * std::min(v.size(), n_)); }

    // Empty while both guard areas hold the sentinel; otherwise where the first write landed.
    std::string broken_guard() const {
        for (std::size_t i = 0; i < guard_; ++i) {
            if (!is_sentinel(raw_[guard_ - 1 - i]))
                return "write " + std::to_string(i + 1) + " elements before the data";
            if (!is_sentinel(raw_[guard_ + n_ + i])) return "write " + std::to_string(i) + " elements past the data";
        }
        return {};
    }

private:
    std::size_t n_, guard_;
    T* raw_;
};

// ---- comparison ------------------------------------------------------------------------------

std::string describe(float v);
std::string describe(std::int16_t v);
std::string describe(const PIXEL_YC& v);
std::string describe(const LineEntry& v);

// Empty when got and want agree bit for bit over w x h elements whose rows lie `stride`
// elements apart; otherwise the first difference, with its place and both values.
template <class T>
std::string first_difference(const T* got, const T* want, int w, int h = 1, int stride = 0) {
    if (stride == 0) stride = w;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t at = std::size_t(y) * stride + x;
            if (same_bits(got[at], want[at])) continue;
            std::string where =
                h == 1 ? "index " + std::to_string(x) : "x " + std::to_string(x) + " y " + std::to_string(y);
            return where + ": got " + describe(got[at]) + ", want " + describe(want[at]);
        }
    return {};
}

// Checks every form of one table entry against the entry's portable form: for each kernel set
// and each runnable instruction set above portable whose table holds a form of its own there,
// check(form, portable_form) runs with the form's name traced. init is the family's init
// function; `entry` picks the entry from a table. A family with one contract for both kernel
// sets (its init takes no kernel set) is checked once.
template <class Table, class Init, class Entry, class Check>
void check_forms_of(Init init, std::initializer_list<KernelSet> sets, Entry entry, Check check) {
    for (KernelSet set : sets) {
        Table portable{};
        init(portable, set, InstructionSet::kPortable);
        auto previous = entry(portable);
        for (InstructionSet isa : runnable_instruction_sets()) {
            if (isa == InstructionSet::kPortable) continue;
            Table t{};
            init(t, set, isa);
            if (entry(t) == previous) continue;  // nothing new at this level
            previous = entry(t);
            SCOPED_TRACE(form_name(set, isa));
            check(entry(t), entry(portable));
        }
    }
}
// Runs f(table, set) for every table the family can have here: each kernel set at each
// runnable instruction set, portable included, with the form's name traced. A family with one
// contract (its init takes no kernel set) runs once per instruction set, under set 0.
template <class Table, class F>
void for_each_table(void (*init)(Table&, KernelSet, InstructionSet), F f) {
    for (KernelSet set : kKernelSets)
        for (InstructionSet isa : runnable_instruction_sets()) {
            Table t{};
            init(t, set, isa);
            SCOPED_TRACE(form_name(set, isa));
            f(static_cast<const Table&>(t), set);
        }
}
template <class Table, class F>
void for_each_table(void (*init)(Table&, InstructionSet), F f) {
    for (InstructionSet isa : runnable_instruction_sets()) {
        Table t{};
        init(t, isa);
        SCOPED_TRACE(instruction_set_name(isa));
        f(static_cast<const Table&>(t), KernelSet::kInOrderRounding);
    }
}

template <class Table, class Entry, class Check>
void check_forms(void (*init)(Table&, KernelSet, InstructionSet), Entry entry, Check check) {
    check_forms_of<Table>(init, {kKernelSets[0], kKernelSets[1]}, entry, check);
}
template <class Table, class Entry, class Check>
void check_forms(void (*init)(Table&, InstructionSet), Entry entry, Check check) {
    check_forms_of<Table>([init](Table& t, KernelSet, InstructionSet isa) { init(t, isa); },
                          {KernelSet::kInOrderRounding}, entry, check);
}

}  // namespace quenlor::testing
