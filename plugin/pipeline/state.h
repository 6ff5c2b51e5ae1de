// The plug-in's one process-wide state object, owned by the callbacks.
#pragma once

#include "common/views.h"
#include "common/working_memory.h"
#include "pipeline/analysis_cache.h"
#include "pipeline/filter_params.h"
#include "pipeline/kernels.h"
#include "prefilter/ringing.h"

namespace quenlor {

struct QuenlorState {
    int processor_mode;   // fixed by func_init; 0 answers every frame with black
    Kernels kernels;      // filled by func_init for the mode's kernel set
    bool memory_ok;       // working memory held and complete
    FilterParams params;  // as the last func_update derived them
    RingingTables ring_tables;
    RingingRows ring_rows;
    AnalysisCache cache;
    WorkingMemory mem;

    AnalysisSlot slot(int s) const { return {mem.lowband[s], mem.residual[s], mem.coef_plane(s)}; }
};

// Everything zero and an empty cache: a frame processed before any settings change reads
// only initialised memory.
QuenlorState initial_state();

}  // namespace quenlor
