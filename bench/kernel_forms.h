// One benchmark for each distinct form of a kernel table entry that runs here, named
// NAME/<kernel set>/<instruction set>, so that a new form is timed as soon as its family's
// init function installs it.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "support/forms.h"

namespace quenlor::bench {

// init(table, set, isa) fills a table; entry(table) picks the timed entry; run(state, form)
// times one form; setup(benchmark) adds arguments and units.
template <class Table, class Init, class Entry, class Run, class Setup>
void register_forms(const std::string& name, Init init, std::initializer_list<KernelSet> sets, Entry entry, Run run,
                    Setup setup) {
    for (KernelSet set : sets) {
        decltype(entry(Table{})) previous{};
        for (InstructionSet isa : testing::runnable_instruction_sets()) {
            Table t{};
            init(t, set, isa);
            const auto form = entry(t);
            if (form == previous) continue;
            previous = form;
            std::string label = name;
            if (sets.size() > 1) label += "/set" + std::to_string(static_cast<int>(set));
            label += std::string("/") + instruction_set_name(isa);
            setup(benchmark::RegisterBenchmark(label.c_str(),
                                               [run, form](benchmark::State& state) { run(state, form); }));
        }
    }
}

// For a family with two kernel sets, and for one whose forms serve both.
template <class Table, class Entry, class Run, class Setup>
void register_forms(const std::string& name, void (*init)(Table&, KernelSet, InstructionSet), Entry entry, Run run,
                    Setup setup) {
    register_forms<Table>(name, init, {KernelSet::kInOrderRounding, KernelSet::kPairwiseTruncating}, entry, run, setup);
}
template <class Table, class Entry, class Run, class Setup>
void register_forms(const std::string& name, void (*init)(Table&, InstructionSet), Entry entry, Run run, Setup setup) {
    register_forms<Table>(
        name, [init](Table& t, KernelSet, InstructionSet isa) { init(t, isa); }, {KernelSet::kInOrderRounding}, entry,
        run, setup);
}

}  // namespace quenlor::bench
