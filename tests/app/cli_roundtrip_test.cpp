// The mapping between 8-bit video and PIXEL_YC loses nothing: y4m read into PIXEL_YC and
// written as raw yc, then read back and written as y4m again, gives the original file byte for
// byte, for every chroma layout the host takes. The filter itself is no identity at any
// setting, so this is checked on the host's reading and writing without it.
#include <memory>

#include "cli_support.h"
#include "video/video_io.h"

namespace {

using namespace quenlor::testing;
using quenlor::app::InputOptions;
using quenlor::app::OutputOptions;
using quenlor::app::VideoReader;
using quenlor::app::VideoWriter;

// Copies every frame of the input to the output, as quenlor run does with the filter's output.
void copy(const InputOptions& in, const OutputOptions& out, const quenlor::app::VideoInfo* like = nullptr) {
    std::unique_ptr<VideoReader> reader = VideoReader::open(in);
    std::unique_ptr<VideoWriter> writer = VideoWriter::create(out, like ? *like : reader->info(), nullptr);
    std::vector<PIXEL_YC> picture(std::size_t(reader->width()) * reader->height());
    for (int n = 0; reader->has_frame(n); ++n) {
        reader->read_frame(n, picture.data(), reader->width());
        writer->write_frame(picture.data(), reader->width());
    }
    writer->finish();
}

class CliRoundTrip : public CliTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliRoundTrip, Y4mToYcAndBackIsByteExact) {
    // Full-range noise: every code value 0..255 occurs, the extremes included.
    ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=30000/1001 -vf noise=alls=100:allf=t,setfield=tff -frames:v 4 "
           "-pix_fmt " + std::string(GetParam()) + " -strict -1 -f yuv4mpegpipe",
           path("in.y4m"));
    const std::string original = read_bytes(path("in.y4m"));
    InputOptions y4m_in;
    y4m_in.path = path("in.y4m").string();
    const quenlor::app::VideoInfo info = VideoReader::open(y4m_in)->info();
    OutputOptions yc_out;
    yc_out.path = path("mid.yc").string();
    copy(y4m_in, yc_out);
    EXPECT_EQ(fs::file_size(path("mid.yc")), 64u * 48 * 6 * 4);

    InputOptions yc_in;
    yc_in.path = path("mid.yc").string();
    yc_in.format = "yc";
    yc_in.width = 64;
    yc_in.height = 48;
    OutputOptions y4m_out;
    y4m_out.path = path("back.y4m").string();
    copy(yc_in, y4m_out, &info);
    const std::string back = read_bytes(path("back.y4m"));
    EXPECT_EQ(back.substr(0, back.find('\n')), original.substr(0, original.find('\n')));
    EXPECT_EQ(back.size(), original.size());
    EXPECT_TRUE(back == original) << "first difference at byte "
                                  << std::mismatch(back.begin(), back.end(), original.begin(), original.end()).first -
                                         back.begin();
}

INSTANTIATE_TEST_SUITE_P(Cli, CliRoundTrip, ::testing::Values("yuv420p", "yuv422p", "yuv444p", "yuv411p", "gray"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
