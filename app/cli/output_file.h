// Safe writing of the output file: the video goes to a temporary file beside the target, which
// is renamed over the target only when the whole run has succeeded. An error, or SIGINT or
// SIGTERM, removes it, so a failed run never leaves a half-written or clobbered file behind.
#pragma once

#include <string>

namespace quenlor::cli {

class OutputFile {
public:
    // target "-" writes to standard output directly. Refuses (HostError, status 2) a target that
    // is the input file or that exists without `overwrite`; status 1 when it cannot be created.
    OutputFile(const std::string& target, const std::string& input, bool overwrite);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The path to write the video to: the temporary file, or "-".
    const std::string& write_path() const { return write_path_; }
    bool to_stdout() const { return target_ == "-"; }
    // Moves the finished file into place.
    void commit();

private:
    void discard();

    std::string target_, write_path_;
    bool pending_ = false;
};

// Installs the handlers that remove a pending temporary file on SIGINT and SIGTERM and end the
// program with status 1, and ignores SIGPIPE so that a closed output pipe is reported as an error.
void install_signal_handlers();

}  // namespace quenlor::cli
