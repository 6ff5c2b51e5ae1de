// Helpers shared by the fuzz targets: reading choices out of the input bytes, and handing bytes
// to code that opens files by path, as a file or as a pipe.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quenlor::fuzz {

// Takes choices from the front of the input; past its end every choice reads as 0.
class Choices {
public:
    Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // lo..hi inclusive (hi - lo below 2^32).
    long long in_range(long long lo, long long hi) {
        const unsigned long long span = static_cast<unsigned long long>(hi - lo) + 1;
        const std::uint32_t v = span <= 256 ? byte() : span <= 65536 ? (byte() << 8 | byte()) : u32();
        return lo + static_cast<long long>(v % span);
    }
    bool empty() const { return pos_ >= size_; }
    std::size_t used() const { return pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A file without a name on disk, reachable by path through /proc, refilled for every input.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("quenlor-fuzz", 0)) {
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& fill(const std::uint8_t* data, std::size_t size) {
        if (ftruncate(fd_, 0) != 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        return path_;
    }
    const std::string& path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

// A pipe already holding the whole input with its writing end closed, reachable by path; the
// reader sees a stream that can't seek. Inputs must fit the pipe's buffer.
class FilledPipe {
public:
    FilledPipe(const std::uint8_t* data, std::size_t size) {
        int fds[2];
        if (pipe(fds) != 0) std::abort();
        read_fd_ = fds[0];
        if (fcntl(fds[1], F_SETPIPE_SZ, 1 << 20) < static_cast<int>(size)) std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = write(fds[1], data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        close(fds[1]);
        path_ = "/proc/self/fd/" + std::to_string(read_fd_);
    }
    ~FilledPipe() { close(read_fd_); }
    FilledPipe(const FilledPipe&) = delete;
    FilledPipe& operator=(const FilledPipe&) = delete;
    const std::string& path() const { return path_; }

private:
    int read_fd_;
    std::string path_;
};

}  // namespace quenlor::fuzz
