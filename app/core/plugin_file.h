// A look at a plug-in file before it is loaded: a file cut short maps pages past its end, and
// the loader then dies of SIGBUS instead of reporting an error.
#pragma once

#include <string>

namespace quenlor::app {

// For an ELF file of this machine's byte order: throws HostError (status 1, "plug-in damaged",
// naming the file) when its header or program headers are cut off or absurd, or a loadable
// segment reaches past the end of the file. Other files are left to the loader to refuse.
void check_plugin_file(const std::string& path);

}  // namespace quenlor::app
