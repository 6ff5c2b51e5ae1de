/*
 * ByteInput serves blocks and lines from one buffer, with pos_ and end_ marking its unread part;
 * read_some() is the one place that waits, notices cancellation and calls read(2). Only cancel()
 * is meant for other threads, and it touches just an atomic flag and a pipe. ByteOutput writes
 * through stdio, whose buffering can delay an error until close(), so close() has to be called to
 * learn of it: the destructor ignores failures.
 */
#include "video/byte_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/host_error.h"

namespace quenlor::app {

namespace {

constexpr std::size_t kInputBuffer = 1 << 20;

[[noreturn]] void read_failed(const std::string& name, int err) {
    throw HostError("cannot read " + name + ": " + std::strerror(err));
}

}  // namespace

ByteInput::ByteInput(const std::string& path) {
    if (path == "-") {
        fd_ = STDIN_FILENO;
        name_ = "standard input";
    } else {
        name_ = path;
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            if (errno == ENOENT) throw HostError(path + ": no such file; check the input path");
            throw HostError("cannot read " + path + ": " + std::strerror(errno));
        }
        owned_ = true;
    }
    struct stat st {};
    // Opening a directory for reading succeeds, so it has to be caught here.
    if (::fstat(fd_, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            // The destructor does not run when the constructor throws, so the descriptor is closed
            // by hand.
            if (owned_) ::close(fd_);
            throw HostError(path + " is a directory; give a video file");
        }
        if (S_ISREG(st.st_mode)) size_ = st.st_size;
    }
    // Standard input is read in order even when it is a file: it may be shared with others.
    seekable_ = owned_ && size_ >= 0;
    // Only pipes and devices can keep a read waiting; cancel() wakes it through this pipe.
    if (size_ < 0 && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    buffer_.resize(kInputBuffer);
}

ByteInput::~ByteInput() {
    if (owned_) ::close(fd_);
    for (const int fd : wake_)
        if (fd >= 0) ::close(fd);
}

// The flag is set before the byte is written, so a reader woken by the pipe finds it set. The byte
// is not read back, which keeps the pipe readable and makes later polls return at once.
void ByteInput::cancel() {
    cancelled_.store(true);
    if (wake_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    }
}

// Call it only when the buffer is used up, as unread bytes are dropped. The positions are reset
// first so that a read that throws leaves an empty buffer.
bool ByteInput::fill() {
    pos_ = end_ = 0;
    const ssize_t got = read_some(buffer_.data(), buffer_.size());
    end_ = static_cast<std::size_t>(got);
    return got > 0;
}

ssize_t ByteInput::read_some(void* dst, std::size_t n) {
    for (;;) {
        if (cancelled_.load()) throw ReadCancelled();
        if (wake_[0] >= 0) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                read_failed(name_, errno);
            }
            // Back to the top of the loop, where the flag is tested and ReadCancelled thrown.
            if (fds[1].revents != 0) continue;  // cancelled
        }
        const ssize_t got = ::read(fd_, dst, n);
        if (got >= 0) return got;
        if (errno != EINTR && errno != EAGAIN) read_failed(name_, errno);
    }
}

// Buffered bytes go out first to keep the order. With 1000 bytes buffered and 3 MiB wanted, those
// 1000 are copied, then data is read straight into `dst` until less than 1 MiB is missing, and the
// remainder comes through the buffer.
std::size_t ByteInput::read(void* dst, std::size_t n) {
    auto* out = static_cast<unsigned char*>(dst);
    std::size_t done = 0;
    while (done < n) {
        if (pos_ < end_) {
            const std::size_t take = std::min(n - done, end_ - pos_);
            std::memcpy(out + done, buffer_.data() + pos_, take);
            pos_ += take;
            done += take;
        } else if (n - done >= buffer_.size()) {
            // Large reads go straight to the caller.
            const ssize_t got = read_some(out + done, n - done);
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        } else if (!fill()) {
            break;
        }
    }
    return done;
}

bool ByteInput::read_line(std::string* line, std::size_t max_length, bool* complete) {
    line->clear();
    *complete = false;
    for (;;) {
        // A last line without '\n' is still returned as true, with *complete false; the next call
        // then returns false.
        if (pos_ == end_ && !fill()) return !line->empty();
        const char c = static_cast<char>(buffer_[pos_++]);
        if (c == '\n') {
            *complete = true;
            return true;
        }
        line->push_back(c);
        // With a max_length of 4, "ABCDE\n" gives "ABCD" as incomplete, and the next call gives
        // "E" as complete.
        if (line->size() >= max_length) return true;
    }
}

// The descriptor is ahead of the reader by the unread bytes: at offset 1048576 with 1048476
// unread, the result is 100. Pipes have no offset and give -1.
long long ByteInput::tell() const {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    return at < 0 ? -1 : static_cast<long long>(at) - static_cast<long long>(end_ - pos_);
}

void ByteInput::seek(long long offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        throw HostError("cannot seek in " + name_ + ": " + std::strerror(errno));
    // The buffer belongs to the old position. It is dropped only after the seek succeeds, so a
    // failed one leaves reading where it was.
    pos_ = end_ = 0;
}

ByteOutput::ByteOutput(const std::string& path) {
    if (path == "-") {
        file_ = stdout;
        name_ = "standard output";
    } else {
        name_ = path;
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) throw HostError("cannot create " + path + ": " + std::strerror(errno));
        owned_ = true;
    }
    // The buffer has to be set before the first write to the stream.
    if (owned_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
}

ByteOutput::~ByteOutput() {
    if (owned_ && file_ != nullptr) std::fclose(file_);
}

void ByteOutput::write(const void* src, std::size_t n) {
    if (std::fwrite(src, 1, n, file_) != n) throw HostError("cannot write " + name_ + ": " + std::strerror(errno));
}

// An owned file is closed once and further calls do nothing; standard output is only flushed and
// stays open.
void ByteOutput::close() {
    if (file_ == nullptr) return;
    const bool failed = std::fflush(file_) != 0;
    const int err = errno;
    if (owned_) {
        const bool close_failed = std::fclose(file_) != 0;
        // fclose() releases the stream even when it fails, so the pointer is cleared before the
        // throw to keep the destructor from closing it again.
        file_ = nullptr;
        if (failed || close_failed) throw HostError("cannot write " + name_ + ": " + std::strerror(errno));
    }
    if (failed) throw HostError("cannot write " + name_ + ": " + std::strerror(err));
}

}  // namespace quenlor::app
