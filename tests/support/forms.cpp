/*
 * Turns the processor selection into the forms that the tests run, and seeds their random inputs.
 * The selection is asked for anew on each call, so QUENLOR_CPU steers it; filter_runs sets that
 * variable to each candidate in turn and keeps those that give the wanted set. The change is
 * process-wide, so no other thread may use the environment meanwhile.
 */
#include "support/forms.h"

#include <cstdlib>

namespace quenlor::testing {

std::vector<InstructionSet> runnable_instruction_sets() {
    const InstructionSet top = select_processor_support().isa;
    std::vector<InstructionSet> sets;
    // Needs enumerators that rise from 0 without gaps: a top of 2 gives 0, 1, 2.
    for (int i = 0; i <= static_cast<int>(top); ++i) sets.push_back(static_cast<InstructionSet>(i));
    return sets;
}

std::string form_name(KernelSet set, InstructionSet isa) {
    return "kernel set " + std::to_string(static_cast<int>(set)) + ", " + instruction_set_name(isa);
}

Kernels kernels_for(KernelSet set, bool portable) {
    Kernels k;
    init_kernels(k, set, portable ? InstructionSet::kPortable : select_processor_support().isa);
    return k;
}

namespace {

// The plug-in's selection under a QUENLOR_CPU value; the caller's value is put back.
ProcessorSupport selection_under(const std::string& cpu) {
    const char* old = std::getenv("QUENLOR_CPU");
    // Copied first, because setenv may invalidate the string getenv returned.
    const std::string saved = old ? old : "";
    setenv("QUENLOR_CPU", cpu.c_str(), 1);
    const ProcessorSupport s = select_processor_support();
    // Tests the pointer, so a variable set to empty is restored as empty, not removed.
    if (old)
        setenv("QUENLOR_CPU", saved.c_str(), 1);
    else
        unsetenv("QUENLOR_CPU");
    return s;
}

}  // namespace

std::vector<FilterRun> filter_runs(KernelSet set) {
    // Set 1 at each instruction set it runs on here, set 0 at SSE2 (its cap), and both portable.
    const std::vector<std::string> cpus = set == KernelSet::kInOrderRounding
                                              ? std::vector<std::string>{"sse", "sse,portable"}
                                              : std::vector<std::string>{"avx512", "avx2", "sse3", "sse3,portable"};
    std::vector<FilterRun> runs;
    for (const std::string& cpu : cpus) {
        const ProcessorSupport s = selection_under(cpu);
        if (s.mode == kModeNone || kernel_set_of(s.mode) != set) continue;
        // Looks only at the last run kept, so candidates that may share an instruction set must be
        // neighbours.
        if (!runs.empty() && runs.back().isa == s.isa) continue;
        runs.push_back({cpu, set, s.isa});
    }
    return runs;
}

std::uint32_t run_seed() {
    static const std::uint32_t seed = [] {
        const char* v = std::getenv("QUENLOR_TEST_SEED");
        // Base 0 accepts prefixes: "0x10" is 16, "010" is 8; text without a number gives 0.
        return v ? static_cast<std::uint32_t>(std::strtoul(v, nullptr, 0)) : 0u;
    }();
    return seed;
}

std::mt19937 test_rng(std::uint32_t local) {
    if (run_seed() == 0) return std::mt19937(local);
    std::seed_seq seq{local, run_seed()};
    return std::mt19937(seq);
}

}  // namespace quenlor::testing
