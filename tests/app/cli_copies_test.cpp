// quenlor run --verbose ends with the picture copies and conversions one output frame cost,
// counted where the pixels move, the workers of --jobs included.
#include <string>

#include "cli_support.h"

namespace {

using namespace quenlor::testing;

constexpr int kW = 64, kH = 48, kFrames = 12;

std::string copies_line(const std::string& err) {
    const std::string key = "quenlor: copies per output frame: ";
    const auto at = err.find(key);
    if (at == std::string::npos) return "";
    EXPECT_EQ(err.find(key, at + 1), std::string::npos) << "said twice:\n" << err;
    return err.substr(at, err.find('\n', at) - at);
}

class CliCopies : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ffmpeg(test_clip(kW, kH, kFrames) + " -pix_fmt yuv420p -f yuv4mpegpipe", path("in.y4m"));
    }
};

TEST_F(CliCopies, VerboseRunsSayWhatEachOutputFrameCost) {
    // One process copies each frame once, from the reader's picture into ycp_edit: the reader's
    // pictures are lent to the plug-in as they are (with dot crawl a frame's neighbours too), and
    // the filtered picture goes to the encoder by handle. The workers copy each frame into a
    // shared slot and on into the worker's memory, there into ycp_edit and into the picture lent,
    // the filtered picture back into the worker's memory, into an output slot and into the
    // encoder's queue. One chunk of the whole clip reads every frame once.
    const std::string conversions = ", conversions per output frame: 2.00";
    struct Case {
        std::string env, options, copies;
    } cases[] = {
        {"", "--jobs 1", "1.00"},
        {"", "--jobs 1 --threads 3", "1.00"},
        {"", "--jobs 1 --check dot-crawl", "1.00"},
        {"QUENLOR_CHUNK_FRAMES=" + std::to_string(kFrames), "--jobs 2", "7.00"},
    };
    for (const Case& c : cases) {
        const CliResult r = run_cli(dir_, "run -q -v -y " + c.options + " " + arg("in.y4m") + " -o " + arg("out.y4m"), "", c.env);
        ASSERT_EQ(r.status, 0) << c.options << "\n" << r.err;
        EXPECT_EQ(copies_line(r.err), "quenlor: copies per output frame: " + c.copies + conversions) << c.env << " " << c.options;
    }
}

TEST_F(CliCopies, RawPicturesNeedNoConversionAndQuietRunsSayNothing) {
    ASSERT_EQ(run_cli(dir_, "run -q -y " + arg("in.y4m") + " -o " + arg("in.yc")).status, 0);
    const std::string raw = "--format yc --width " + std::to_string(kW) + " --height " + std::to_string(kH) + " " + arg("in.yc");
    CliResult r = run_cli(dir_, "run -q -v -y --jobs 1 " + raw + " -o " + arg("out.yc"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(copies_line(r.err), "quenlor: copies per output frame: 1.00, conversions per output frame: 0.00");
    r = run_cli(dir_, "run -q -y --jobs 1 " + raw + " -o " + arg("out.yc"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
