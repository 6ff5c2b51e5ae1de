// quenlor preview refuses what it cannot preview before it listens anywhere.
#include <sys/stat.h>

#include "cli_support.h"

namespace {

using namespace quenlor::testing;

class PreviewCli : public CliTest {};

TEST_F(PreviewCli, RefusesPipesAndBadArguments) {
    // Nothing opens the other end of this pipe, so a command that simply opened it for reading
    // would block. The refusal has to come from looking at the kind of file.
    ASSERT_EQ(mkfifo(path("fifo.y4m").c_str(), 0600), 0);
    ffmpeg(test_clip(64, 48, 4) + " -pix_fmt yuv420p -f yuv4mpegpipe", path("in.y4m"));
    // The name ends like a video file, so the extension gives no reason to refuse it and the
    // folder check has to answer.
    fs::create_directory(path("folder.mkv"));
    // Status 2 goes with arguments refused as given; the missing file is the one case that ends
    // with 1.
    const struct {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"preview -", 2, "not standard input"},
        {"preview " + arg("fifo.y4m"), 2, "is a pipe or a device"},
        {"preview " + arg("missing.mkv"), 1, "no such file"},
        {"preview " + arg(".") + " --port 70000", 2, "--port wants 0 .. 65535"},
        // A render target fixed with -o is checked before the preview serves anything.
        {"preview " + arg("in.y4m") + " -o " + arg("still.png"), 2, "image output is not supported"},
        {"preview " + arg("in.y4m") + " -o " + arg("folder.mkv"), 2, "is a folder"},
        {"preview " + arg("in.y4m") + " -o " + arg("in.y4m"), 2, "is the input file"},
        {"preview " + arg("in.y4m") + " -o " + arg("fifo.y4m"), 2, "is a pipe, device or socket"},
    };
    // Both the status and the text are checked, so a refusal for some other reason does not pass.
    for (const auto& c : cases) {
        const CliResult r = run_cli(dir_, c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << "no address is printed: " << r.out;
    }
}

}  // namespace
