// Safe writing of output files. A regular file is written as an unnamed file in the target's
// folder (O_TMPFILE) that gets its name only when the whole run has succeeded, so an error, a
// signal, SIGKILL or a crash leaves nothing behind and an existing file is never replaced by a
// half-written one. Where the file system has no unnamed files, a hidden temporary file beside
// the target is used instead, removed on errors and on every signal that can be caught, and
// given the target's name without replacing a file that appeared meanwhile (unless -y). Standard
// output, character devices, FIFOs and sockets are written directly. A symbolic link is followed:
// the file it points at is replaced, the link stays.
#pragma once

#include <string>

namespace quenlor::cli {

class OutputFile {
public:
    enum class Temporary { kUnnamedIfPossible, kNamed };

    // target "-" writes to standard output. Refuses (HostError, status 2) a target that is the
    // input file (same device and inode), a folder, a link to nothing, or a file that exists
    // without `overwrite`; status 1 when it cannot be created. `what` names the file in messages
    // ("output", "preset").
    OutputFile(const std::string& target, const std::string& input, bool overwrite, const std::string& what = "output",
               Temporary temporary = Temporary::kUnnamedIfPossible);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The path to open for writing: "-", the target itself when written directly, or a path of
    // the temporary file (for the unnamed one, under /proc/self/fd).
    const std::string& write_path() const { return write_path_; }
    bool to_stdout() const { return target_ == "-"; }
    // Standard output, a device, FIFO or socket: no temporary file, nothing to move into place.
    bool direct() const { return direct_; }
    // Gives the finished file its name.
    void commit();

private:
    // How a named temporary file takes the target's name without -y.
    enum class Commit { kRenameNoReplace, kLink };

    void discard();
    void replace_through(const std::string& linked_from);
    void choose_no_replace_commit(const std::string& named, const std::string& dir);
    void commit_named();

    std::string target_, what_;
    std::string final_path_;  // where the file goes: the target, or what its link points at
    std::string write_path_;
    int fd_ = -1;             // the unnamed file, held open until commit
    bool direct_ = false, overwrite_ = false, pending_ = false;
    Commit commit_ = Commit::kRenameNoReplace;
};

// Writes `data` to `target` whole or not at all, by the rules of OutputFile. With
// `regular_only`, a target that is a FIFO, device or socket is refused (status 2) instead of
// written in place, and nothing it does can make the call wait.
void write_file_safely(const std::string& target, const std::string& data, const std::string& input, bool overwrite,
                       const std::string& what, bool regular_only = false);

// Installs the handlers that end the program with status 1 on SIGINT, SIGTERM, SIGHUP and every
// other signal whose default action only terminates, removing a pending named temporary file
// (also on a crash, and on the signals whose default dumps core, which then take their course)
// and saying how far a direct output got; and ignores SIGPIPE and SIGXFSZ so that a closed
// output pipe and the file-size limit are reported as write errors.
void install_signal_handlers();

// Gives the signals that end a run their default action again (in a worker process, which has
// no files of its own to remove).
void default_stop_signals();

// Frames written so far to a direct output, for the message when a signal ends the run.
void note_frames_written(long long frames);

}  // namespace quenlor::cli
