// quenlor run refuses bad input, plug-ins, outputs and settings with a message and exit status
// 2 (usage) or 1 (runtime), and leaves nothing behind: no output, no temporary file, the files
// that were there unchanged; SIGINT and SIGTERM remove the unfinished output too.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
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
    std::string args = "run";
    std::istringstream words(c.args);
    for (std::string w; words >> w;) {
        args += ' ';
        args += w[0] == '@' ? arg(w.substr(1)) : w;
    }
    const CliResult r = run_cli(dir_, args);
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
    // A little larger: cropped losslessly, an even number of lines off the top (the fields keep
    // their order); larger still: scaled field by field to the input's display aspect.
    {"TooWide", [](const fs::path& d) { y4m_clip(d / "wide.y4m", 722, 480, 1); }, "@wide.y4m -o @out.y4m", 1,
     {"722x480", "at most 720x576 (720x480 for NTSC)", "crop=720:480:0:0 -c:v ffv1"}},
    {"TooTall", [](const fs::path& d) { y4m_clip(d / "tall.y4m", 720, 578, 1); }, "@tall.y4m -o @out.y4m", 1,
     {"720x578", "720x576", "crop=720:576:0:0 "}},
    {"PalCaptureOf586Lines", [](const fs::path& d) { y4m_clip(d / "586.y4m", 720, 586, 1); }, "@586.y4m -o @out.y4m", 1,
     {"720x586", "crop=720:576:0:4 -c:v ffv1", "keep their order"}},
    {"FourByThreeHd", [](const fs::path& d) { y4m_clip(d / "hd.y4m", 960, 720, 1); }, "@hd.y4m -o @out.y4m", 1,
     {"960x720", "scale=720:576:interl=1,setdar=4/3 -c:v ffv1", "scale=720:480 for NTSC"}},
    {"AnamorphicHd",
     [](const fs::path& d) {
         ffmpeg("-f lavfi -i testsrc2=size=1440x1080:rate=30000/1001 -vf setsar=4/3 -frames:v 1 -pix_fmt yuv420p "
                "-f yuv4mpegpipe",
                d / "hdv.y4m");
     },
     "@hdv.y4m -o @out.y4m", 1, {"1440x1080", "setdar=16/9 -c:v ffv1"}},
    {"YcWithoutSize", [](const fs::path& d) { write_bytes(d / "in.yc", std::string(600, '\0')); },
     "@in.yc --format yc -o @out.y4m", 2, {"--width"}},
    // A size from the header is checked before anything is allocated from it, without overflow.
    {"HugeY4mHeader", [](const fs::path& d) { write_bytes(d / "big.y4m", "YUV4MPEG2 W99999 H99999 C420jpeg\nFRAME\n"); },
     "@big.y4m -o @out.y4m", 1, {"big.y4m: the picture is 99999x99999", "at most 720x576"}},
    {"Y4mSizeBeyondInt",
     [](const fs::path& d) { write_bytes(d / "big.y4m", "YUV4MPEG2 W2147483647 H2147483647 C420jpeg\nFRAME\n"); },
     "@big.y4m -o @out.y4m", 1, {"2147483647x2147483647", "at most 720x576"}},
    {"YcTooWide", [](const fs::path& d) { write_bytes(d / "in.yc", std::string(600, '\0')); },
     "@in.yc --format yc --width 20000 --height 20000 -o @out.y4m", 2, {"--width must be 1..720"}},
    {"YcZeroHeight", [](const fs::path& d) { write_bytes(d / "in.yc", std::string(600, '\0')); },
     "@in.yc --format yc --width 10 --height 0 -o @out.y4m", 2, {"--height must be 1..576"}},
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
    {"OutputLinksToNothing", [](const fs::path& d) {
         small_y4m(d);
         fs::create_symlink(d / "gone" / "out.y4m", d / "link.y4m");
     },
     "@in.y4m -o @link.y4m -y", 2, {"link.y4m", "symbolic link"}},
    // A preset file is written by the same rules as the output.
    {"PresetExists", [](const fs::path& d) {
         small_y4m(d);
         write_bytes(d / "mine.json", "precious");
     },
     "@in.y4m -o @out.y4m --save-preset @mine.json", 2, {"preset", "mine.json", "exists", "-y"}},
    {"PresetIsTheInput", small_y4m, "@in.y4m -o @out.y4m -y --save-preset @in.y4m", 2, {"preset", "is the input"}},
    {"PresetIsTheInputUnderAnotherName", [](const fs::path& d) {
         small_y4m(d);
         fs::create_hard_link(d / "in.y4m", d / "same.y4m");
     },
     "@in.y4m -o @out.y4m -y --save-preset @same.y4m", 2, {"same.y4m", "is the input"}},
    {"PresetFolderMissing", small_y4m, "@in.y4m -o @out.y4m --save-preset @nofolder/mine.json", 1,
     {"preset", "nofolder/mine.json", "No such file"}},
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
    {"StartPastTheEnd", small_y4m, "@in.y4m -o @out.y4m --start 5", 2, {"--start 5 is past the end", "4 frames"}},
    {"FramesAndDuration", small_y4m, "@in.y4m -o @out.y4m --frames 2 --duration 1", 2, {"--frames or --duration"}},
    {"BadStartTime", small_y4m, "@in.y4m -o @out.y4m --start 1:75", 2, {"--start wants a time like"}},
    {"BadInterlace", small_y4m, "@in.y4m -o @out.y4m --interlace top", 2, {"--interlace"}},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A run fed part of a clip through a pipe: it writes the frames it can and then waits for more.
// One process, so that frames come out as soon as their windows are in (workers wait for a
// whole chunk).
class StalledRun {
public:
    // `env`: VAR=VALUE settings for the program.
    StalledRun(const fs::path& dir, const std::string& output, int frames_fed, const std::vector<std::string>& env = {}) {
        ffmpeg(test_clip(64, 48, 12) + " -pix_fmt yuv420p -f yuv4mpegpipe", dir / "in.y4m");
        const std::string clip = read_bytes(dir / "in.y4m");
        int feed[2], out[2];
        if (pipe(feed) != 0 || pipe(out) != 0) std::abort();
        const std::string err = (dir / "err.txt").string();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(feed[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            for (const int fd : {feed[0], feed[1], out[0], out[1]}) close(fd);
            const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err_fd, STDERR_FILENO);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            const rlimit no_core{0, 0};  // signals that dump core leave no core file
            setrlimit(RLIMIT_CORE, &no_core);
            execl(QUENLOR_CLI_PATH, QUENLOR_CLI_PATH, "run", "--jobs", "1", "-", "-o", output.c_str(), "-q",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(feed[0]);
        close(out[1]);
        feed_ = feed[1];
        out_ = out[0];
        // What reaches standard output is drained so that the run never waits on it.
        drain_ = std::thread([this] {
            char buf[65536];
            for (ssize_t n; (n = read(out_, buf, sizeof buf)) > 0;) received_ += static_cast<std::size_t>(n);
        });
        const std::string part = clip.substr(0, clip.find('\n') + 1 + frames_fed * (6 + 64 * 48 * 3 / 2));
        if (write(feed_, part.data(), part.size()) != static_cast<ssize_t>(part.size())) std::abort();
    }
    ~StalledRun() {
        if (!stopped_) stop(SIGKILL);  // a failed check must not leave the run waiting forever
        if (feed_ >= 0) close(feed_);
        drain_.join();
        close(out_);
    }

    // True once the program holds a descriptor on something in `dir` other than its stderr file
    // (the unfinished output, named or not).
    bool holds_a_file_in(const fs::path& dir) const {
        const fs::path fds = "/proc/" + std::to_string(pid_) + "/fd";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fds, ec)) {
            const std::string target = fs::read_symlink(e.path(), ec).string();
            if (target.rfind(dir.string() + "/", 0) == 0 && target != (dir / "err.txt").string()) return true;
        }
        return false;
    }
    // Stops the run with `sig`; its wait status.
    int stop(int sig) {
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        stopped_ = true;
        return status;
    }
    void send(int sig) { kill(pid_, sig); }
    // Ends the input where it is, so that the run finishes with the frames fed; its wait status.
    int finish() {
        close(feed_);
        feed_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        stopped_ = true;
        return status;
    }
    // The run has not ended (nor been reaped).
    bool running() const {
        siginfo_t info{};
        return waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }
    // Bytes the run has put out on its standard output so far.
    std::size_t received() const { return received_; }

private:
    pid_t pid_ = -1;
    int feed_ = -1, out_ = -1;
    std::atomic<std::size_t> received_{0};
    bool stopped_ = false;
    std::thread drain_;
};

// Up to 30 s: a loaded machine running the sanitizer build is slow to start the program.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 1200; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// Stopped while it waits for input, the run leaves nothing: a signal it handles removes the
// unfinished output, and SIGKILL finds an unnamed file that never got a name.
class CliSignals : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(CliSignals, LeaveNothingBehind) {
    if (GetParam() == SIGKILL) {
        const int probe = open(dir_.c_str(), O_TMPFILE | O_RDWR, 0600);
        if (probe < 0) GTEST_SKIP() << "the scratch folder's file system has no unnamed files";
        close(probe);
    }
    StalledRun run(dir_, path("out.mkv").string(), 3);
    EXPECT_TRUE(eventually([&] { return run.holds_a_file_in(dir_); })) << "the output was never opened";
    const int status = run.stop(GetParam());
    if (GetParam() == SIGKILL) {
        EXPECT_TRUE(WIFSIGNALED(status));
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(read_bytes(path("err.txt")).find("interrupted; no output written"), std::string::npos);
    }
    fs::remove(path("err.txt"));
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"in.y4m"});
}

INSTANTIATE_TEST_SUITE_P(Cli, CliSignals, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGKILL),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Standard output can't be taken back: the message says how far it got.
TEST_F(CliTest, InterruptedStandardOutputIsCalledIncomplete) {
    StalledRun run(dir_, "-", 9);
    // Frames reach the pipe once a buffer's worth is written; the run then waits for input.
    EXPECT_TRUE(eventually([&] { return run.received() > 0; })) << "nothing came out";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int status = run.stop(SIGINT);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = read_bytes(path("err.txt"));
    EXPECT_NE(err.find("interrupted; standard output is incomplete after "), std::string::npos) << err;
    EXPECT_EQ(err.find("no output written"), std::string::npos) << err;
}

// Where the file system has no unnamed files (stood in for by a preloaded library), a hidden
// file beside the target takes the output: the ways it can take the target's name.
enum class NoUnnamed { kRenameNoReplace, kHardLink, kNeither };

std::vector<std::string> no_unnamed_files(NoUnnamed mode) {
    // GCC's AddressSanitizer wants its runtime first among the libraries; this one only passes calls on.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + QUENLOR_FAULT_PRELOAD,
                                    std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0",
                                    "QUENLOR_FAULT_NO_TMPFILE=1"};
    if (mode != NoUnnamed::kRenameNoReplace) env.push_back("QUENLOR_FAULT_NO_RENAME_NOREPLACE=1");
    if (mode == NoUnnamed::kNeither) env.push_back("QUENLOR_FAULT_NO_HARD_LINKS=1");
    return env;
}

std::string env_words(const std::vector<std::string>& env) {
    std::string words;
    for (const std::string& e : env) words += (words.empty() ? "" : " ") + quote(e);
    return words;
}

// Every signal whose default ends the process and that can be caught leaves nothing behind,
// hidden file included: those that terminate end the run with status 1, those that dump core
// take their course after the file is gone. SIGPIPE and SIGXFSZ are ignored (a closed pipe and
// the file-size limit are write errors instead).
class CliSignalsWithoutUnnamedFiles : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(CliSignalsWithoutUnnamedFiles, LeaveNothingBehind) {
    const int sig = GetParam();
    StalledRun run(dir_, path("out.mkv").string(), 3, no_unnamed_files(NoUnnamed::kRenameNoReplace));
    ASSERT_TRUE(eventually([&] { return run.holds_a_file_in(dir_); })) << "the output was never opened";
    const bool ignored = sig == SIGPIPE || sig == SIGXFSZ;
    const bool dumps_core = sig == SIGQUIT || sig == SIGTRAP || sig == SIGSYS || sig == SIGXCPU || sig == SIGABRT ||
                            sig == SIGSEGV;
    if (ignored) {
        run.send(sig);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(run.running()) << "the run ended on a signal it should ignore";
    }
    const int status = run.stop(ignored ? SIGTERM : sig);
    const std::string err = read_bytes(path("err.txt"));
    if (dumps_core) {
        // The sanitizers answer a SIGSEGV themselves, with status 1.
        EXPECT_TRUE(sig == SIGSEGV ? status != 0 : WIFSIGNALED(status) && WTERMSIG(status) == sig) << err;
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << err;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(err.find("interrupted; no output written"), std::string::npos) << err;
    }
    fs::remove(path("err.txt"));
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"in.y4m"});
}

INSTANTIATE_TEST_SUITE_P(Cli, CliSignalsWithoutUnnamedFiles,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                           SIGPOLL, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX, SIGQUIT, SIGTRAP, SIGSYS,
                                           SIGXCPU, SIGABRT, SIGSEGV, SIGPIPE, SIGXFSZ),
                         [](const auto& info) {
                             if (info.param == SIGRTMIN) return std::string("RTMIN");
                             if (info.param == SIGRTMAX) return std::string("RTMAX");
                             return std::string(sigabbrev_np(info.param));
                         });

// A file of the output's name made during the run is kept without -y, however the finished file
// would take the name: linked in from the unnamed file, renamed without replacing, hard-linked.
class CliOutputAppears : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(CliOutputAppears, IsKeptWithoutOverwrite) {
    const int mode = GetParam();
    const std::vector<std::string> env = mode < 0 ? std::vector<std::string>{} : no_unnamed_files(NoUnnamed(mode));
    StalledRun run(dir_, path("out.mkv").string(), 3, env);
    ASSERT_TRUE(eventually([&] { return run.holds_a_file_in(dir_); })) << "the output was never opened";
    write_bytes(path("out.mkv"), "theirs");
    const int status = run.finish();
    const std::string err = read_bytes(path("err.txt"));
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    EXPECT_NE(err.find("appeared while the run went on; it is left as it is (give -y to replace it)"), std::string::npos)
        << err;
    EXPECT_EQ(read_bytes(path("out.mkv")), "theirs");
    fs::remove(path("err.txt"));
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"in.y4m", "out.mkv"}));
}

INSTANTIATE_TEST_SUITE_P(Cli, CliOutputAppears,
                         ::testing::Values(-1, int(NoUnnamed::kRenameNoReplace), int(NoUnnamed::kHardLink)),
                         [](const auto& info) {
                             return std::string(info.param < 0                                   ? "UnnamedFile"
                                                : info.param == int(NoUnnamed::kRenameNoReplace) ? "RenameNoReplace"
                                                                                                 : "HardLink");
                         });

// Where the file system has neither a rename that keeps an existing file nor hard links, the
// output is refused before the run without -y, saying why; with -y it is written.
TEST_F(CliTest, OutputWhereNothingCanKeepAnExistingFileNeedsOverwrite) {
    ffmpeg(test_clip(64, 48, 4) + " -pix_fmt yuv420p -f yuv4mpegpipe", path("in.y4m"));
    const std::string env = env_words(no_unnamed_files(NoUnnamed::kNeither));
    const CliResult refused = run_cli(dir_, "run -q " + arg("in.y4m") + " -o " + arg("out.mkv"), "", env);
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("out.mkv"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("neither rename a file without replacing one of the same name nor make hard links"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("give -y"), std::string::npos) << refused.err;
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"in.y4m"});
    const CliResult written = run_cli(dir_, "run -q -y " + arg("in.y4m") + " -o " + arg("out.mkv"), "", env);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(probe(path("out.mkv"), "v", "codec_name"), "ffv1");
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"in.y4m", "out.mkv"}));
}

// The file-size limit (ulimit -f) is a write error like a full disk: status 1, "File too large",
// nothing left, with an unnamed or a hidden temporary file.
TEST_F(CliTest, FileSizeLimitIsAWriteError) {
    ffmpeg(test_clip(64, 48, 24) + " -pix_fmt yuv420p -f yuv4mpegpipe", path("in.y4m"));
    for (const bool unnamed : {true, false}) {
        for (const char* out : {"out.y4m", "out.mkv"}) {
            SCOPED_TRACE(std::string(out) + (unnamed ? " (unnamed)" : " (hidden)"));
            const std::string env = unnamed ? "" : "env " + env_words(no_unnamed_files(NoUnnamed::kRenameNoReplace)) + " ";
            // 40 blocks of 512 bytes: less than the output's 24 frames.
            const int status = shell("ulimit -f 40 && exec " + env + quote(QUENLOR_CLI_PATH) + " run -q " + arg("in.y4m") +
                                     " -o " + arg(out) + " </dev/null 2>" + arg("err.txt"));
            const std::string err = read_bytes(path("err.txt"));
            EXPECT_EQ(status, 1) << err;
            EXPECT_NE(err.find("File too large"), std::string::npos) << err;
            EXPECT_NE(err.find(out), std::string::npos) << err;
            fs::remove(path("err.txt"));
            EXPECT_EQ(names_in(dir_), std::set<std::string>{"in.y4m"});
        }
    }
}

}  // namespace
