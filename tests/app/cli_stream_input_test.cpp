// Inputs that can be read only once: a named pipe, a pipe under /dev/fd (bash's <(...)) and
// /dev/stdin are read from their first byte, in order, as '-' is. Looking at their first bytes
// to tell the format and opening them again would lose those bytes or wait for ever.
#include <sys/stat.h>

#include "cli_support.h"

namespace {

using namespace quenlor::testing;

TEST_F(CliTest, StreamsNamedAsPathsAreReadWholeOnce) {
    ffmpeg(test_clip(64, 48, 10) + " -pix_fmt yuv420p -f yuv4mpegpipe", path("in.y4m"));
    const CliResult ref = run_cli(dir_, "run -q " + arg("in.y4m") + " -o " + arg("ref.y4m"));
    ASSERT_EQ(ref.status, 0) << ref.err;
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    const std::string cli = "timeout 60 " + quote(QUENLOR_CLI_PATH) + " run -q ";
    const std::string in = arg("in.y4m"), out = arg("out.y4m");
    // Each prints the program's status, then the writer's (141: killed by SIGPIPE).
    const struct {
        const char* name;
        std::string script;
    } cases[] = {
        {"named pipe", "cat " + in + " > " + arg("fifo") + " & w=$!; " + cli + arg("fifo") + " -o " + out +
                           "; q=$?; wait $w; echo $q $?"},
        {"<(...)", "exec 3< <(cat " + in + "); " + cli + "/dev/fd/3 -o " + out + "; echo $? 0"},
        {"/dev/stdin", "cat " + in + " | " + cli + "/dev/stdin -o " + out + "; echo ${PIPESTATUS[1]} ${PIPESTATUS[0]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path("out.y4m"));
        const std::string said = command_output("bash -c " + quote(c.script) + " 2>" + arg("err.txt"));
        EXPECT_EQ(said, "0 0\n") << read_bytes(path("err.txt"));
        EXPECT_TRUE(read_bytes(path("out.y4m")) == read_bytes(path("ref.y4m"))) << "the output differs from the file's";
    }
}

// A stream that is not y4m is refused with the way to make one.
TEST_F(CliTest, StreamThatIsNotY4mIsRefusedWithTheFix) {
    ffmpeg(test_clip(64, 48, 2) + " -c:v ffv1 -f matroska", path("in.mkv"));
    const int status = shell("cat " + arg("in.mkv") + " | timeout 60 " + quote(QUENLOR_CLI_PATH) + " run /dev/stdin -o " +
                             arg("out.y4m") + " 2>" + arg("err.txt"));
    const std::string err = read_bytes(path("err.txt"));
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("a pipe or device is read as y4m"), std::string::npos) << err;
    fs::remove(path("err.txt"));
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"in.mkv"});
}

}  // namespace
