// A look at a plug-in file before it is loaded, and at its registration record before the host
// reads it: a file cut short maps pages past its end, and the loader then dies of SIGBUS instead
// of reporting an error; a FIFO would keep the loader waiting for ever; a record whose counts
// exceed its arrays would have the host read past them.
#pragma once

#include <string>

#include "filter_api.h"

namespace quenlor::app {

// The most sliders, and the most check boxes, a record may declare: far more than any filter
// shows, few enough that a count taken from a damaged record cannot reach far.
constexpr int kMaxRecordControls = 64;

// Refuses (HostError, status 1, naming the file) anything that exists but is not a regular file:
// a FIFO, a device, a socket, a folder. For an ELF file of this machine's byte order: throws HostError (status 1, "plug-in damaged",
// naming the file) when its header or program headers are cut off or absurd, or a loadable
// segment reaches past the end of the file. Other files are left to the loader to refuse.
void check_plugin_file(const std::string& path);

// Throws HostError (status 1: "returned no usable registration record", and what is wrong) for a
// null record, slider or check-box counts below 0 or above kMaxRecordControls, a missing array
// (names, defaults, minima, maxima) or name for a non-zero count, and a slider whose default
// lies outside its range. (The published interface lets null minima and maxima mean 0 .. 256;
// this host asks for them.)
void check_registration_record(const FILTER_DLL* record, const std::string& path);

}  // namespace quenlor::app
