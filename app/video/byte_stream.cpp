#include "video/byte_stream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/host_error.h"

namespace quenlor::app {

ByteInput::ByteInput(const std::string& path) {
    if (path == "-") {
        file_ = stdin;
        name_ = "standard input";
    } else {
        name_ = path;
        file_ = std::fopen(path.c_str(), "rb");
        if (file_ == nullptr) {
            if (errno == ENOENT) throw HostError(path + ": no such file; check the input path");
            throw HostError("cannot read " + path + ": " + std::strerror(errno));
        }
        owned_ = true;
    }
    struct stat st {};
    if (::fstat(fileno(file_), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw HostError(path + " is a directory; give a video file");
        if (S_ISREG(st.st_mode)) size_ = st.st_size;
    }
    // Standard input is read in order even when it is a file: it may be shared with others.
    seekable_ = owned_ && size_ >= 0;
    if (owned_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
}

ByteInput::~ByteInput() {
    if (owned_) std::fclose(file_);
}

std::size_t ByteInput::read(void* dst, std::size_t n) {
    const std::size_t got = std::fread(dst, 1, n, file_);
    if (got < n && std::ferror(file_)) throw HostError("cannot read " + name_ + ": " + std::strerror(errno));
    return got;
}

bool ByteInput::read_line(std::string* line, std::size_t max_length, bool* complete) {
    line->clear();
    *complete = false;
    for (;;) {
        const int c = std::fgetc(file_);
        if (c == EOF) {
            if (std::ferror(file_)) throw HostError("cannot read " + name_ + ": " + std::strerror(errno));
            return !line->empty();
        }
        if (c == '\n') {
            *complete = true;
            return true;
        }
        line->push_back(static_cast<char>(c));
        if (line->size() >= max_length) return true;
    }
}

long long ByteInput::tell() const { return ftello(file_); }

void ByteInput::seek(long long offset) {
    if (fseeko(file_, offset, SEEK_SET) != 0) throw HostError("cannot seek in " + name_ + ": " + std::strerror(errno));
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
    if (owned_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
}

ByteOutput::~ByteOutput() {
    if (owned_ && file_ != nullptr) std::fclose(file_);
}

void ByteOutput::write(const void* src, std::size_t n) {
    if (std::fwrite(src, 1, n, file_) != n) throw HostError("cannot write " + name_ + ": " + std::strerror(errno));
}

void ByteOutput::close() {
    if (file_ == nullptr) return;
    const bool failed = std::fflush(file_) != 0;
    const int err = errno;
    if (owned_) {
        const bool close_failed = std::fclose(file_) != 0;
        file_ = nullptr;
        if (failed || close_failed) throw HostError("cannot write " + name_ + ": " + std::strerror(errno));
    }
    if (failed) throw HostError("cannot write " + name_ + ": " + std::strerror(err));
}

}  // namespace quenlor::app
