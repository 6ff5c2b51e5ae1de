// quenlor run on pictures taller than the plug-in takes (PAL, D1, IMX): filtered in tiles with
// a notice, the output that of the tiled runner byte for byte, with one process or several;
// PAL DV to PAL DVD end to end.
#include <cstdio>
#include <string>
#include <vector>

#include "cli_support.h"
#include "core/tiled_host.h"
#include "core/tiling.h"
#include "support/plugin_frames.h"
#include "support/test_clip.h"

namespace {

using namespace quenlor::testing;

// Runs the program on pictures of more than 480 rows and checks both the notice about tiles and
// the pictures written. The first test filters a clip in this process with TiledHost and takes
// those bytes as the reference for the program's output with one job and with two. The others make
// their clips with ffmpeg and check size, frame count and format of the result.
class CliTall : public CliTest {};

TEST_F(CliTall, PalGoesThroughTilesAsTheTiledRunnerFiltersIt) {
    constexpr int w = 720, h = 576, frames = 4;
    MemoryClip clip(w, h, frames);
    fill_crawling(clip, 3);
    std::string raw;
    for (int n = 0; n < frames; ++n)
        for (int y = 0; y < h; ++y)
            raw.append(reinterpret_cast<const char*>(&clip.at(n, 0, y)), sizeof(PIXEL_YC) * w);
    write_bytes(path("in.yc"), raw);

    quenlor::app::TiledHost host(QUENLOR_PLUGIN_PATH, quenlor::app::plan_tiles(h));
    host.set_source(&clip);
    host.init();
    host.check()[2] = 1;  // the dot-crawl filter, the one that reaches farthest
    host.update();
    std::string expected;
    for (int n = 0; n < frames; ++n) {
        const std::vector<PIXEL_YC> out = visible(host.process(n), host.max_w(), w, h);
        expected.append(reinterpret_cast<const char*>(out.data()), sizeof(PIXEL_YC) * out.size());
    }
    host.exit();

    // Such a file says nothing of its size or rate, so the options supply them; --check 2 matches
    // the box set on the host above.
    const std::string input = arg("in.yc") + " --format yc --width 720 --height 576 --rate 25 --check 2";
    const CliResult one = run_cli(dir_, "run -y --jobs 1 " + input + " -o " + arg("one.yc"));
    ASSERT_EQ(one.status, 0) << one.err;
    // Two tiles of 448 rows cover 576 by sharing rows 128-447, 320 in all.
    EXPECT_NE(one.err.find("filtered in 2 tiles of full width (rows 0-447, 128-575)"), std::string::npos) << one.err;
    // EXPECT_TRUE keeps a mismatch from printing megabytes of pixels, as EXPECT_EQ would.
    EXPECT_TRUE(read_bytes(path("one.yc")) == expected) << "the program's output is not the tiled runner's";
    const CliResult many = run_cli(dir_, "run -q -y --jobs 2 " + input + " -o " + arg("many.yc"), "",
                                   "QUENLOR_CHUNK_FRAMES=1");
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_TRUE(read_bytes(path("many.yc")) == expected) << "workers' output is not the tiled runner's";
}

TEST_F(CliTall, TheSizesOfTapeAndDiscAreTaken) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{704, 576}, {720, 486}, {720, 512}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        ffmpeg(test_clip(w, h, 3) + " -pix_fmt yuv422p -f yuv4mpegpipe", path("in.y4m"));
        const CliResult r = run_cli(dir_, "run -y " + arg("in.y4m") + " -o " + arg("out.y4m"));
        ASSERT_EQ(r.status, 0) << size << ": " << r.err;
        EXPECT_NE(r.err.find("the picture is " + size + ", taller than the 480 rows"), std::string::npos) << r.err;
        // 8-bit 4:2:2 takes two bytes a pixel, e.g. 720 x 486 x 2 = 699840 a frame; any other
        // layout would not parse to 3 frames.
        const Y4m y = parse_y4m(read_bytes(path("out.y4m")), std::size_t(w) * h * 2);
        EXPECT_EQ(y.frames, 3) << size;
        // The spaces around the pair make both numbers match whole.
        EXPECT_NE(y.header.find(" W" + std::to_string(w) + " H" + std::to_string(h) + " "), std::string::npos)
            << y.header;
    }
}

TEST_F(CliTall, PalDvBecomesAPalDvd) {
    // PAL DV: 4:2:0 at 25 frames a second, bottom field first, with PCM sound.
    ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 0.4 "
           "-vf setfield=bff -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le",
           path("dv.avi"));
    const CliResult r = run_cli(dir_, "run -y " + arg("dv.avi") + " -o " + arg("dvd.mpg"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tiles"), std::string::npos) << r.err;
    EXPECT_EQ(probe(path("dvd.mpg"), "v", "codec_name,width,height,r_frame_rate"), "mpeg2video,720,576,25/1");
    // 0.4 s at 25 frames a second is 10 frames; -count_frames makes ffprobe decode and count them.
    EXPECT_EQ(probe(path("dvd.mpg"), "v", "nb_read_frames", "-count_frames"), "10");
}

}  // namespace
