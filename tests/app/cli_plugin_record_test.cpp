// A plug-in's registration record is checked before the host reads it: counts past a host's
// limit, missing arrays or names and ranges that hold no default end the program with status 1
// and a message that says what is wrong, instead of a crash or a read past the arrays.
#include <sys/stat.h>

#include "cli_support.h"

namespace {

using namespace quenlor::testing;

struct RecordCase {
    const char* lie;
    std::string message;  // after "returned no usable registration record"
};

TEST_F(CliTest, LyingRecordsAreRefused) {
    const RecordCase cases[] = {
        {"null", ""},
        {"sliders=100", ": 100 sliders"},
        {"sliders=1000000", ": 1000000 sliders"},
        {"sliders=2000000000", ": 2000000000 sliders"},
        {"sliders=-1", ": -1 sliders"},
        {"checks=100", ": 100 check boxes"},
        {"no-slider-names", ": 2 sliders but no names"},
        {"no-slider-defaults", ": 2 sliders but no defaults"},
        {"no-minima", ": 2 sliders but no minima"},
        {"no-maxima", ": 2 sliders but no maxima"},
        {"no-check-names", ": 2 check boxes but no names"},
        {"no-check-defaults", ": 2 check boxes but no defaults"},
        {"null-name", ": slider 1 has no name"},
        {"min-above-max", ": slider 1 \"Radius\" has the range 5 .. 1 and the default 3"},
        {"default-outside", ": slider 1 \"Radius\" has the range 1 .. 4 and the default 9"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.lie);
        const CliResult r = run_cli(dir_, "settings --plugin " + quote(QUENLOR_LYING_PLUGIN), "",
                                    std::string("QUENLOR_LYING_RECORD=") + c.lie);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("returned no usable registration record" + c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // The same plug-in telling the truth is listed.
    const CliResult honest = run_cli(dir_, "settings --plugin " + quote(QUENLOR_LYING_PLUGIN));
    EXPECT_EQ(honest.status, 0) << honest.err;
    EXPECT_NE(honest.out.find("Radius"), std::string::npos) << honest.out;
    EXPECT_NE(honest.out.find("Fine"), std::string::npos) << honest.out;
}

// Anything but a regular file is refused before it is opened: opening a FIFO would wait for a
// writer for ever.
TEST_F(CliTest, PluginThatIsNotAFileIsRefusedBeforeOpening) {
    ASSERT_EQ(mkfifo(path("fifo.auf").c_str(), 0600), 0);
    fs::create_directory(path("folder.auf"));
    for (const std::string name : {"fifo.auf", "folder.auf"}) {
        // A hang ends after 20 s as status 124.
        const int status = shell("timeout 20 " + quote(QUENLOR_CLI_PATH) + " settings --plugin " + arg(name) +
                                 " </dev/null >/dev/null 2>" + arg("err.txt"));
        const std::string err = read_bytes(path("err.txt"));
        EXPECT_EQ(status, 1) << err;
        EXPECT_NE(err.find(name + "' is a " + (name == "fifo.auf" ? "FIFO" : "folder") + ", not a plug-in file"),
                  std::string::npos)
            << err;
    }
}

}  // namespace
