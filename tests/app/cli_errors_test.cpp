// quenlor run refuses bad input, plug-ins, outputs and settings with a message and exit status
// 2 (usage) or 1 (runtime), and leaves nothing behind: no output, no temporary file, the files
// that were there unchanged; SIGINT and SIGTERM remove the unfinished output too.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "cli_support.h"

namespace {

using namespace quenlor::testing;

struct ErrorCase {
    const char* name;
    std::function<void(const fs::path&)> setup;  // makes the files of the case in the scratch folder
    std::string args;                            // after "run"; @NAME is NAME in the scratch folder
    int status;
    std::vector<std::string> message;  // each must appear in stderr
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = e.is_regular_file() ? read_bytes(e.path()) : "<dir>";
    return files;
}

class CliErrors : public CliTest, public ::testing::WithParamInterface<ErrorCase> {};

void y4m_clip(const fs::path& file, int w, int h, int frames) {
    ffmpeg(test_clip(w, h, frames) + " -pix_fmt yuv420p -f yuv4mpegpipe", file);
}

TEST_P(CliErrors, RefusedWithMessageAndNothingLeftBehind) {
    const ErrorCase& c = GetParam();
    c.setup(dir_);
    const auto before = snapshot(dir_);
    std::string args;
    std::istringstream words(c.args);
    for (std::string w; words >> w;) args += " " + (w[0] == '@' ? arg(w.substr(1)) : w);
    const CliResult r = run_cli(dir_, "run" + args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& m : c.message) EXPECT_NE(r.err.find(m), std::string::npos) << m << " not in: " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(dir_), before);
}

// The first `bytes` of the built plug-in file as cut.auf.
void cut_plugin(const fs::path& dir, std::size_t bytes) { write_bytes(dir / "cut.auf", read_bytes(QUENLOR_PLUGIN_PATH).substr(0, bytes)); }

auto nothing = [](const fs::path&) {};
auto small_y4m = [](const fs::path& d) { y4m_clip(d / "in.y4m", 64, 48, 4); };

const ErrorCase kErrorCases[] = {
    // Input.
    {"MissingInput", nothing, "@nope.mkv -o @out.mkv", 1, {"nope.mkv"}},
    {"InputIsAFolder", [](const fs::path& d) { fs::create_directory(d / "folder"); },
     "@folder -o @out.mkv", 1, {"folder"}},
    {"NotAVideo", [](const fs::path& d) { write_bytes(d / "notes.txt", "just some text\n"); },
     "@notes.txt -o @out.mkv", 1, {"notes.txt"}},
    {"NoVideoStream",
     [](const fs::path& d) {
         ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.2", d / "tone.wav");
     },
     "@tone.wav -o @out.mkv", 1, {"tone.wav", "video"}},
    {"OnlyCoverArt",
     [](const fs::path& d) {
         ffmpeg("-f lavfi -i sine=sample_rate=48000:duration=0.2 -f lavfi -i testsrc2=size=32x32:duration=0.04 -map 0 "
                "-map 1 -c:v png -disposition:v attached_pic",
                d / "song.flac");
     },
     "@song.flac -o @out.mkv", 1, {"song.flac", "no video stream, only an attached picture"}},
    {"CutOffMp4",
     [](const fs::path& d) {
         ffmpeg("-f lavfi -i testsrc2=size=64x48:duration=0.5 -c:v libx264", d / "full.mp4");
         const std::string bytes = read_bytes(d / "full.mp4");
         write_bytes(d / "cut.mp4", bytes.substr(0, bytes.size() / 2));
         fs::remove(d / "full.mp4");
     },
     "@cut.mp4 -o @out.mkv", 1, {"cut.mp4", "MP4/MOV file is incomplete"}},
    {"TruncatedFrame",
     [](const fs::path& d) {
         y4m_clip(d / "full.y4m", 64, 48, 4);
         const std::string bytes = read_bytes(d / "full.y4m");
         // Cut inside frame 2 (header, then FRAME\n and 4608 bytes per frame).
         write_bytes(d / "cut.y4m", bytes.substr(0, bytes.find('\n') + 1 + 2 * 4614 + 100));
         fs::remove(d / "full.y4m");
     },
     "@cut.y4m -o @out.y4m", 1, {"frame 2"}},
    {"TooWide", [](const fs::path& d) { y4m_clip(d / "wide.y4m", 722, 480, 1); }, "@wide.y4m -o @out.y4m", 1,
     {"722x480", "720x480", "scale=720:480"}},
    {"TooTall", [](const fs::path& d) { y4m_clip(d / "tall.y4m", 720, 482, 1); }, "@tall.y4m -o @out.y4m", 1,
     {"720x482", "720x480", "crop"}},
    {"YcWithoutSize", [](const fs::path& d) { write_bytes(d / "in.yc", std::string(600, '\0')); },
     "@in.yc --format yc -o @out.y4m", 2, {"--width"}},
    // A size from the header is checked before anything is allocated from it, without overflow.
    {"HugeY4mHeader", [](const fs::path& d) { write_bytes(d / "big.y4m", "YUV4MPEG2 W99999 H99999 C420jpeg\nFRAME\n"); },
     "@big.y4m -o @out.y4m", 1, {"big.y4m: the picture is 99999x99999", "at most 720x480"}},
    {"Y4mSizeBeyondInt",
     [](const fs::path& d) { write_bytes(d / "big.y4m", "YUV4MPEG2 W2147483647 H2147483647 C420jpeg\nFRAME\n"); },
     "@big.y4m -o @out.y4m", 1, {"2147483647x2147483647", "at most 720x480"}},
    {"YcTooWide", [](const fs::path& d) { write_bytes(d / "in.yc", std::string(600, '\0')); },
     "@in.yc --format yc --width 20000 --height 20000 -o @out.y4m", 2, {"--width must be 1..720"}},
    {"YcZeroHeight", [](const fs::path& d) { write_bytes(d / "in.yc", std::string(600, '\0')); },
     "@in.yc --format yc --width 10 --height 0 -o @out.y4m", 2, {"--height must be 1..480"}},
    {"YcNotWholeFrames", [](const fs::path& d) { write_bytes(d / "in.yc", std::string(10 * 10 * 6 * 2 + 6, '\0')); },
     "@in.yc --format yc --width 10 --height 10 -o @out.y4m", 1, {"in.yc", "not a whole number", "--width"}},
    {"RateBeyondInt", [](const fs::path& d) { write_bytes(d / "in.yc", std::string(600, '\0')); },
     "@in.yc --format yc --width 10 --height 10 --rate 99999999999 -o @out.y4m", 2, {"99999999999", "1 .. 2147483647"}},
    {"RateBeyondUnsigned", [](const fs::path& d) { write_bytes(d / "in.yc", std::string(600, '\0')); },
     "@in.yc --format yc --width 10 --height 10 --rate 4294967297/1 -o @out.y4m", 2, {"4294967297/1", "1 .. 2147483647"}},
    {"RateZeroDenominator", [](const fs::path& d) { write_bytes(d / "in.yc", std::string(600, '\0')); },
     "@in.yc --format yc --width 10 --height 10 --rate 25/0 -o @out.y4m", 2, {"25/0"}},
    // Plug-in.
    {"PlugInMissing", small_y4m, "@in.y4m -o @out.y4m --plugin /nonexistent/quenlor.auf", 1,
     {"/nonexistent/quenlor.auf", "--plugin"}},
    {"NotAPlugIn", [](const fs::path& d) {
         small_y4m(d);
         write_bytes(d / "fake.auf", "not a shared library");
     },
     "@in.y4m -o @out.y4m --plugin @fake.auf", 1, {"fake.auf"}},
    // A plug-in file cut short would crash the loader: inside the program code, inside the headers.
    {"PlugInCutInsideItsCode", [](const fs::path& d) { small_y4m(d); cut_plugin(d, 20000); },
     "@in.y4m -o @out.y4m --plugin @cut.auf", 1, {"plug-in damaged", "cut.auf", "20000 bytes"}},
    {"PlugInCutInsideItsHeaders", [](const fs::path& d) { small_y4m(d); cut_plugin(d, 100); },
     "@in.y4m -o @out.y4m --plugin @cut.auf", 1, {"plug-in damaged", "cut.auf", "program headers"}},
    // Output.
    {"OutputFolderMissing", small_y4m, "@in.y4m -o @nofolder/out.y4m", 1, {"nofolder/out.y4m"}},
    {"OutputExists", [](const fs::path& d) {
         small_y4m(d);
         write_bytes(d / "out.y4m", "precious");
     },
     "@in.y4m -o @out.y4m", 2, {"exists", "-y"}},
    {"OutputIsTheInput", small_y4m, "@in.y4m -o @in.y4m -y", 2, {"is the input"}},
    {"OutputIsAFolder", [](const fs::path& d) {
         small_y4m(d);
         fs::create_directory(d / "sub");
     },
     "@in.y4m -o @sub -y", 2, {"directory"}},
    // Named as given, not as the temporary file beside it.
    {"UnknownOutputExtension", small_y4m, "@in.y4m -o @out.zzz", 2, {"/out.zzz'"}},
    {"ImageOutput", small_y4m, "@in.y4m -o @still.png", 2, {"/still.png", "image output is not supported"}},
    {"UnknownEncoder", small_y4m, "@in.y4m -o @out.mkv --codec nosuchencoder", 2, {"nosuchencoder"}},
    // Settings and usage.
    {"SliderOutOfRange", small_y4m, "@in.y4m -o @out.y4m --set KTLY=21", 2, {"KTLY", "0 .. 20", "21"}},
    {"SliderIndexOutOfRange", small_y4m, "@in.y4m -o @out.y4m --set 8=-31", 2, {"γCbCr", "-30 .. 30"}},
    {"UnknownSlider", small_y4m, "@in.y4m -o @out.y4m --set Strength=3", 2, {"Strength", "KTLY"}},
    {"SliderNotANumber", small_y4m, "@in.y4m -o @out.y4m --set Frame=two", 2, {"Frame", "1 .. 4"}},
    {"CheckBoxBadValue", small_y4m, "@in.y4m -o @out.y4m --check 0=2", 2, {"アニメ", "0 or 1"}},
    {"UnknownCheckBox", small_y4m, "@in.y4m -o @out.y4m --check 6", 2, {"\"6\""}},
    {"UnknownPreset", small_y4m, "@in.y4m -o @out.y4m --preset heavy", 2, {"heavy", "light"}},
    {"UnknownOption", small_y4m, "@in.y4m -o @out.y4m --strength 3", 2, {"--strength"}},
    {"NoOutput", small_y4m, "@in.y4m", 2, {"--output"}},
    {"BadInterlace", small_y4m, "@in.y4m -o @out.y4m --interlace top", 2, {"--interlace"}},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The run is stopped while it waits for input: by then its temporary output exists.
class CliSignals : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(CliSignals, RemoveTheUnfinishedOutput) {
    ffmpeg(test_clip(64, 48, 12) + " -pix_fmt yuv420p -f yuv4mpegpipe", path("in.y4m"));
    const std::string clip = read_bytes(path("in.y4m"));
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    const std::string out = path("out.mkv").string();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(feed[0], STDIN_FILENO);
        close(feed[0]);
        close(feed[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execl(QUENLOR_CLI_PATH, QUENLOR_CLI_PATH, "run", "-", "-o", out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(feed[0]);
    // The header and three of the twelve frames: the program then waits for more.
    const std::string part = clip.substr(0, clip.find('\n') + 1 + 3 * (6 + 64 * 48 * 3 / 2));
    ASSERT_EQ(write(feed[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
    bool temp_seen = false;
    for (int i = 0; i < 400 && !temp_seen; ++i) {
        for (const std::string& n : names_in(dir_)) temp_seen |= n.rfind(".out.mkv.", 0) == 0;
        if (!temp_seen) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(temp_seen) << "no temporary output beside out.mkv";
    kill(pid, GetParam());
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(feed[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"in.y4m"});
}

INSTANTIATE_TEST_SUITE_P(Cli, CliSignals, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM"); });

}  // namespace
