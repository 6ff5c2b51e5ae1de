// Files and pipes read or written in order, for the y4m and raw PIXEL_YC formats.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenlor::app {

// Thrown by a ByteInput read that cancel() stopped.
struct ReadCancelled : std::runtime_error {
    ReadCancelled() : std::runtime_error("reading was cancelled") {}
};

class ByteInput {
public:
    // "-" is standard input. Throws HostError naming the file when it can't be opened.
    explicit ByteInput(const std::string& path);
    ~ByteInput();
    ByteInput(const ByteInput&) = delete;
    ByteInput& operator=(const ByteInput&) = delete;

    const std::string& name() const { return name_; }  // "standard input" for "-"
    bool seekable() const { return seekable_; }
    long long size() const { return size_; }  // -1 when not a regular file

    // Reads up to n bytes; fewer only at the end of the data. Throws HostError on a read error.
    std::size_t read(void* dst, std::size_t n);
    // Reads a line without its '\n' into `line`: false at the end of the data before any byte;
    // *complete is false when the data ended before the '\n' or max_length bytes came without
    // one (then `line` holds those bytes and the rest stays unread).
    bool read_line(std::string* line, std::size_t max_length, bool* complete);
    long long tell() const;
    void seek(long long offset);
    // From any thread: a read waiting for a pipe now, or any read after this, throws
    // ReadCancelled. Regular files never wait, so their reads finish.
    void cancel();

private:
    // Refills the buffer; false at the end of the data.
    bool fill();
    // One read(2) of at most n bytes, waiting as cancel() allows; 0 at the end of the data.
    ssize_t read_some(void* dst, std::size_t n);

    int fd_ = -1;
    int wake_[2] = {-1, -1};  // cancel() writes to [1]; a read waiting on a pipe polls [0]
    std::atomic<bool> cancelled_{false};
    bool owned_ = false, seekable_ = false;
    long long size_ = -1;
    std::string name_;
    std::vector<unsigned char> buffer_;
    std::size_t pos_ = 0, end_ = 0;
};

class ByteOutput {
public:
    // "-" is standard output. Throws HostError naming the file when it can't be created.
    explicit ByteOutput(const std::string& path);
    ~ByteOutput();
    ByteOutput(const ByteOutput&) = delete;
    ByteOutput& operator=(const ByteOutput&) = delete;

    // Throws HostError when the data can't be written (disk full, closed pipe).
    void write(const void* src, std::size_t n);
    void close();

private:
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    std::string name_;
};

}  // namespace quenlor::app
