// Which plug-in file the fuzz targets load: $QUENLOR_FUZZ_PLUGIN, else the one this build made.
#pragma once

#include <cstdlib>
#include <string>

namespace quenlor::fuzz {

inline std::string plugin_file() {
    const char* chosen = std::getenv("QUENLOR_FUZZ_PLUGIN");
    return chosen != nullptr && *chosen != '\0' ? chosen : QUENLOR_FUZZ_PLUGIN_PATH;
}

}  // namespace quenlor::fuzz
