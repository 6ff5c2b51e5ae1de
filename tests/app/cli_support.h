// Helpers for the end-to-end tests of the quenlor program: a scratch folder, small clips made
// with the ffmpeg command, and running the program with its exit status and output captured.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace quenlor::testing {

namespace fs = std::filesystem;

inline std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Exit status of a shell command line (-1 when it did not exit normally).
inline int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Makes a clip with ffmpeg: `args` go between the input options and the output path.
inline void ffmpeg(const std::string& args, const fs::path& out) {
    const std::string cmd = "ffmpeg -nostdin -v error -y " + args + " " + quote(out.string());
    ASSERT_EQ(shell(cmd), 0) << cmd;
}

// ffmpeg arguments for a noisy moving test pattern, w x h, `frames` frames, top field first,
// with 0.2 s of a tone (within the video's length) as the second input when `audio`; output
// options follow the inputs.
inline std::string test_clip(int w, int h, int frames, bool audio = false) {
    return "-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=30000/1001" +
           (audio ? " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.2" : "") +
           " -vf noise=alls=20:allf=t,setfield=tff -frames:v " + std::to_string(frames);
}

// What a shell command line writes on standard output.
inline std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// What ffprobe says of one entry of the first stream of a kind, e.g. ("v", "width").
inline std::string probe(const fs::path& file, const std::string& stream, const std::string& entry,
                         const std::string& extra = "") {
    std::string out = command_output("ffprobe -v error -select_streams " + stream + ":0 " + extra +
                                     " -show_entries stream=" + entry + " -of csv=p=0 " + quote(file.string()));
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
}

// MD5 of the packets of one stream, copied without decoding.
inline std::string stream_md5(const fs::path& file, const std::string& map) {
    return command_output("ffmpeg -nostdin -v error -i " + quote(file.string()) + " -map " + map + " -c copy -f md5 -");
}

// The stream header line of a y4m stream and its number of frames, walking FRAME headers with
// frames of `frame_bytes` bytes; -1 frames when the stream does not parse that way.
struct Y4m {
    std::string header;
    int frames = -1;
};
inline Y4m parse_y4m(const std::string& bytes, std::size_t frame_bytes) {
    Y4m y;
    std::size_t at = bytes.find('\n');
    if (bytes.rfind("YUV4MPEG2 ", 0) != 0 || at == std::string::npos) return y;
    y.header = bytes.substr(0, at);
    int frames = 0;
    for (++at; at < bytes.size(); ++frames) {
        const std::size_t eol = bytes.find('\n', at);
        if (bytes.compare(at, 5, "FRAME") != 0 || eol == std::string::npos) return y;
        at = eol + 1 + frame_bytes;
        if (at > bytes.size()) return y;
    }
    y.frames = frames;
    return y;
}

struct CliResult {
    int status;
    std::string out, err;
};

// Runs quenlor with the given (already quoted) arguments; stdin from `input` when given; `env`:
// VAR=VALUE words set for the program.
inline CliResult run_cli(const fs::path& dir, const std::string& args, const std::string& input = "",
                         const std::string& env = "") {
    const fs::path out = dir / "cli.stdout", err = dir / "cli.stderr";
    std::string cmd = (env.empty() ? "" : "env " + env + " ") + quote(QUENLOR_CLI_PATH) + " " + args + (input.empty() ? " </dev/null" : " <" + quote(input)) +
                      " >" + quote(out.string()) + " 2>" + quote(err.string());
    CliResult r{shell(cmd), read_bytes(out), read_bytes(err)};
    fs::remove(out);
    fs::remove(err);
    return r;
}

inline std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// A fresh scratch folder per test, removed afterwards.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "quenlor_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                           std::to_string(getpid());
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::temp_directory_path() / name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    fs::path path(const std::string& name) const { return dir_ / name; }
    std::string arg(const std::string& name) const { return quote(path(name).string()); }

    fs::path dir_;
};

}  // namespace quenlor::testing
