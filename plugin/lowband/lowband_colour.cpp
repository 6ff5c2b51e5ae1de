#include "lowband/lowband_colour.h"

namespace quenlor {

// Placeholder until the low-band stage lands.
void lowband_colour_filter(int, FILTER_PROC_INFO*, const LowbandColourParams&, const AnalysisSlot*) {}

}  // namespace quenlor
