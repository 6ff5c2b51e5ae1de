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
    // Each output frame: the frame into ycp_edit, into the one picture lent for its analysis,
    // and into the encoder's queue; with dot crawl the picture and its two neighbours are lent
    // (one fewer at each end of the clip); the workers add four: into a shared slot, into the
    // worker's memory, the filtered picture back there, and into an output slot. One chunk of the
    // whole clip reads every frame once.
    const std::string conversions = ", conversions per output frame: 2.00";
    const double dot_crawl = 5.0 - 2.0 / kFrames;
    char dot_crawl_text[16];
    std::snprintf(dot_crawl_text, sizeof dot_crawl_text, "%.2f", dot_crawl);
    struct Case {
        std::string env, options, copies;
    } cases[] = {
        {"", "--jobs 1", "3.00"},
        {"", "--jobs 1 --threads 3", "3.00"},
        {"", "--jobs 1 --check dot-crawl", dot_crawl_text},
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
    EXPECT_EQ(copies_line(r.err), "quenlor: copies per output frame: 3.00, conversions per output frame: 0.00");
    r = run_cli(dir_, "run -q -y --jobs 1 " + raw + " -o " + arg("out.yc"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
