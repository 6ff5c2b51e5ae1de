/*
 * Clears the state by value-initialisation before cache.reset() empties the cache.
 */
#include "pipeline/state.h"

namespace quenlor {

QuenlorState initial_state() {
    QuenlorState st{};
    st.cache.reset();
    return st;
}

}  // namespace quenlor
