// The kernel sets and instruction sets that can run here, the runs of the plug-in file that
// give a kernel set, and seeded random inputs; shared by the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/processor.h"
#include "pipeline/kernels.h"

namespace quenlor::testing {

// ---- kernel sets and instruction sets ----------------------------------------------------------

inline constexpr KernelSet kKernelSets[] = {KernelSet::kInOrderRounding, KernelSet::kPairwiseTruncating};

// The instruction sets whose forms run here, portable first: every level up to the one the
// plug-in's own selection gives under the caller's QUENLOR_CPU.
std::vector<InstructionSet> runnable_instruction_sets();

std::string form_name(KernelSet set, InstructionSet isa);

// Every kernel table of `set` as the plug-in fills it here: the fastest forms (or, with
// `portable`, the portable ones).
Kernels kernels_for(KernelSet set, bool portable = false);

// ---- the plug-in under a chosen kernel set -----------------------------------------------------

// One way to run the plug-in file: the QUENLOR_CPU value that selects the kernel set, and the
// instruction set the plug-in then uses.
struct FilterRun {
    std::string cpu;
    KernelSet set;
    InstructionSet isa;
    std::string name() const { return form_name(set, isa); }
};

// The runs that give `set` here: with the fastest forms, the lower instruction sets the cap
// words reach, and the portable ones (one run per instruction set); none when this processor
// cannot give the set.
std::vector<FilterRun> filter_runs(KernelSet set);

// ---- random inputs -----------------------------------------------------------------------------

// The run's seed: QUENLOR_TEST_SEED, 0 when unset. A failing test prints it.
std::uint32_t run_seed();

// A generator for one test's inputs: `local` names the inputs within the test, the run's seed
// varies them from run to run. With the run seed 0 the inputs are those of `local` alone.
std::mt19937 test_rng(std::uint32_t local);

}  // namespace quenlor::testing
