// Files and pipes read or written in order, for the y4m and raw PIXEL_YC formats.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace quenlor::app {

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

private:
    std::FILE* file_ = nullptr;
    bool owned_ = false, seekable_ = false;
    long long size_ = -1;
    std::string name_;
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
