// Fixtures of the video library tests: a scratch folder, y4m streams written by hand with a
// known code value at every sample, and a pipe to stand in for standard input.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "video/video_io.h"

namespace quenlor::testing {

inline app::InputOptions input_at(const std::string& path) {
    app::InputOptions o;
    o.path = path;
    return o;
}

inline app::OutputOptions output_at(const std::string& path) {
    app::OutputOptions o;
    o.path = path;
    return o;
}

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchDir {
public:
    ScratchDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "quenlor-video-XXXXXX").string();
        path_ = mkdtemp(templ.data());
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The code value of a sample: plane 0 luma, 1 cb, 2 cr; frame n, sample position x, y (in that
// plane's own grid). Distinct per frame so that a test can tell which frame it was served.
inline int pattern_code(int plane, int n, int x, int y, int bit_depth) {
    const int v = (x * 7 + y * 13 + n * 29 + plane * 61) % 200 + 20;
    return bit_depth == 8 ? v : v * 4 + (x + n) % 4;
}

// One y4m frame's planes in the layout of shift_x, shift_y (mono: luma only).
inline std::vector<std::uint8_t> pattern_planes(int w, int h, int shift_x, int shift_y, bool mono, int bit_depth,
                                                int n) {
    std::vector<std::uint8_t> out;
    const int cw = (w + (1 << shift_x) - 1) >> shift_x, ch = (h + (1 << shift_y) - 1) >> shift_y;
    for (int plane = 0; plane < (mono ? 1 : 3); ++plane) {
        const int pw = plane ? cw : w, ph = plane ? ch : h;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const int v = pattern_code(plane, n, x, y, bit_depth);
                out.push_back(std::uint8_t(v & 0xff));
                if (bit_depth > 8) out.push_back(std::uint8_t(v >> 8));
            }
    }
    return out;
}

// A y4m stream: the header line (without '\n') and `frames` pattern frames.
inline std::string pattern_y4m(const std::string& header, int w, int h, int shift_x, int shift_y, bool mono,
                               int bit_depth, int frames) {
    std::string s = header + "\n";
    for (int n = 0; n < frames; ++n) {
        s += "FRAME\n";
        const auto planes = pattern_planes(w, h, shift_x, shift_y, mono, bit_depth, n);
        s.append(reinterpret_cast<const char*>(planes.data()), planes.size());
    }
    return s;
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts `bytes` on standard input through a pipe, fed by a thread, for the life of the object.
class StdinPipe {
public:
    explicit StdinPipe(std::string bytes) : bytes_(std::move(bytes)) {
        int fds[2];
        if (pipe(fds) != 0) std::abort();
        signal(SIGPIPE, SIG_IGN);
        saved_ = dup(0);
        dup2(fds[0], 0);
        close(fds[0]);
        writer_ = std::thread([this, fd = fds[1]] {
            std::size_t done = 0;
            while (done < bytes_.size()) {
                const ssize_t n = write(fd, bytes_.data() + done, bytes_.size() - done);
                if (n <= 0) break;
                done += std::size_t(n);
            }
            close(fd);
        });
    }
    ~StdinPipe() {
        // Unblock the writer if the reader stopped early, then restore standard input.
        dup2(saved_, 0);
        close(saved_);
        writer_.join();
        __fpurge(stdin);
        clearerr(stdin);
    }

private:
    std::string bytes_;
    int saved_ = -1;
    std::thread writer_;
};

}  // namespace quenlor::testing
