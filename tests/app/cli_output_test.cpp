// Where the output goes: devices and FIFOs are written in place, a symbolic link keeps pointing at
// the file it names, a long legal name works, and --save-preset replaces a file only with -y.
#include <sys/stat.h>

#include <thread>

#include "cli_support.h"

namespace {

using namespace quenlor::testing;

constexpr int kW = 64, kH = 48, kFrames = 3;
// Bytes in one yuv420p picture: 64 * 48 = 3072 of luma plus two chroma planes of 768, so 4608.
constexpr std::size_t kY4mFrame = kW * kH * 3 / 2;

class CliOutput : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ffmpeg(test_clip(kW, kH, kFrames) + " -pix_fmt yuv420p -f yuv4mpegpipe", path("in.y4m"));
    }
    // Passes no -y, so a test that expects an existing file to be replaced has to add it to
    // `args`.
    CliResult run(const std::string& args) { return run_cli(dir_, "run " + arg("in.y4m") + " -q " + args); }
};

TEST_F(CliOutput, DevicesAreWrittenInPlaceWithoutY) {
    const CliResult r = run("-o /dev/null");
    ASSERT_EQ(r.status, 0) << r.err;
    // Still a device afterwards: renaming a finished temporary file over the path would have left
    // a regular file there.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(CliOutput, FifoIsWrittenInPlace) {
    ASSERT_EQ(mkfifo(path("pipe.y4m").c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO blocks until its other end is opened too, so the reader needs its own thread,
    // started before the run.
    std::thread reader([&] { received = read_bytes(path("pipe.y4m")); });
    const CliResult r = run("-o " + arg("pipe.y4m") + " -y");
    // The reader stops at end of file, once the writing end is closed; `received` may be looked at
    // only after the join.
    reader.join();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_fifo(path("pipe.y4m")));
    EXPECT_EQ(parse_y4m(received, kY4mFrame).frames, kFrames);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"in.y4m", "pipe.y4m"}));
}

TEST_F(CliOutput, SymbolicLinkKeepsPointingAtTheReplacedFile) {
    fs::create_directory(path("real"));
    write_bytes(path("real/out.y4m"), "old");
    // The relative target is resolved from the link's own folder, so it names real/out.y4m in the
    // scratch folder.
    fs::create_symlink("real/out.y4m", path("link.y4m"));
    EXPECT_EQ(run("-o " + arg("link.y4m")).status, 2);
    const CliResult r = run("-o " + arg("link.y4m") + " -y");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(path("link.y4m")));
    EXPECT_EQ(parse_y4m(read_bytes(path("real/out.y4m")), kY4mFrame).frames, kFrames);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"in.y4m", "link.y4m", "real"}));
    // The target's folder is checked as well, since a temporary file made beside the real file
    // would be left here.
    EXPECT_EQ(names_in(path("real")), std::set<std::string>{"out.y4m"});
}

TEST_F(CliOutput, LongestLegalNameIsWrittenAndReplaced) {
    const std::string name = std::string(251, 'v') + ".mkv";  // 255 bytes, the limit
    // The first pass creates the file, the second replaces it. A temporary name made by
    // lengthening this one would go over the limit in both.
    for (const char* again : {"", " -y"}) {
        const CliResult r = run("-o " + arg(name) + again);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(probe(path(name), "v", "width,height"), "64,48");
        EXPECT_EQ(names_in(dir_), (std::set<std::string>{"in.y4m", name}));
    }
}

TEST_F(CliOutput, PresetIsReplacedOnlyWithY) {
    write_bytes(path("mine.json"), "old");
    const CliResult refused = run_cli(dir_, "settings --set KTLY=3 --save-preset " + arg("mine.json"));
    EXPECT_EQ(refused.status, 2);
    // The refusal has to come before the file is opened for truncation, or the old content would
    // be lost.
    EXPECT_EQ(read_bytes(path("mine.json")), "old");
    const CliResult r = run_cli(dir_, "settings --set KTLY=3 -y --save-preset " + arg("mine.json"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_bytes(path("mine.json")).find("\"KTLY\": 3"), std::string::npos);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"in.y4m", "mine.json"}));
}

}  // namespace
