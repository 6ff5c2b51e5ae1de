#include "wavelet/synthesis.h"

namespace quenlor {

// Placeholder bodies until synthesis lands.
void convert_column_scalar0(int, std::int16_t*, const float*, float, float) {}
void convert_column_scalar1(int, std::int16_t*, const float*, float, float) {}
const KernelTable<ConvertColumnFn> convert_column{{convert_column_scalar0, convert_column_scalar1}};
void horizontal_inverse_level(int, float*, float*, float*) {}
void vertical_inverse_levels(int, float*, int, float*) {}
void synthesize_output(int, int, FILTER_PROC_INFO*, float, float, bool, const float*, const std::int16_t*,
                       std::int16_t*) {}

}  // namespace quenlor
