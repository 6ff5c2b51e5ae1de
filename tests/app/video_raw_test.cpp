// Raw PIXEL_YC streams: little-endian int16 y, cb, cr per pixel, rows of w pixels, frames back
// to back, on files and pipes.
#include <gtest/gtest.h>

#include "video/video_io.h"
#include "video_test_support.h"

using namespace quenlor::app;
using quenlor::testing::ScratchDir;

namespace {

// Expected pixel of frame n at column x, row y, computed the same way for writing and checking.
// The frame number goes into y and cb, so a frame delivered in another's place is caught, though
// not by pixel (0, 0), which is the same in each frame.
PIXEL_YC value(int n, int x, int y) {
    // The extremes of int16 and negative values, so byte order and sign show.
    if (x == 0 && y == 0) return PIXEL_YC{-32768, 32767, -1};
    // For the sizes used here (x up to 4, y up to 2, n up to 3) the results fit int16 without
    // wrapping: frame 3, x 4, y 2 gives 1049, 2836, -1002.
    return PIXEL_YC{std::int16_t(x * 300 - y * 77 + n), std::int16_t(-x * 41 + n * 1000), std::int16_t(y * 999 - 3000)};
}

InputOptions yc_input(const std::string& path, int w, int h) {
    InputOptions o;
    o.path = path;
    o.format = "yc";
    o.width = w;
    o.height = h;
    return o;
}

}  // namespace

TEST(VideoRaw, WritesAndReadsBackEveryValue) {
    ScratchDir dir;
    const int w = 5, h = 3, frames = 4;
    VideoInfo like;
    like.width = w;
    like.height = h;
    like.fps_num = 25;
    auto writer = VideoWriter::create(quenlor::testing::output_at(dir.file("clip.yc")), like, nullptr);
    // Rows are two pixels longer than the picture, so the writer has to honour the stride. Padding
    // written by mistake would make the file 504 bytes instead of the 360 checked below.
    std::vector<PIXEL_YC> pic(std::size_t(w + 2) * h);
    for (int n = 0; n < frames; ++n) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pic[std::size_t(y) * (w + 2) + x] = value(n, x, y);
        writer->write_frame(pic.data(), w + 2);
    }
    writer->finish();

    const std::string bytes = quenlor::testing::read_file(dir.file("clip.yc"));
    ASSERT_EQ(bytes.size(), std::size_t(w) * h * 6 * frames);
    // The first pixel is -32768, 32767, -1, that is 0x8000, 0x7fff, 0xffff with the low byte
    // first. The length 6 is passed because the literal begins with a zero byte, which would
    // otherwise end the string.
    EXPECT_EQ(bytes.substr(0, 6), std::string("\x00\x80\xff\x7f\xff\xff", 6));

    // Walks by has_frame() rather than by the reported count, so the same check serves a pipe,
    // whose count is -1. A failed ASSERT leaves only this lambda; the test itself goes on.
    auto check = [&](VideoReader& reader) {
        std::vector<PIXEL_YC> got(std::size_t(w) * h);
        int n = 0;
        for (; reader.has_frame(n); ++n) {
            reader.read_frame(n, got.data(), w);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const PIXEL_YC a = got[std::size_t(y) * w + x], b = value(n, x, y);
                    ASSERT_TRUE(a.y == b.y && a.cb == b.cb && a.cr == b.cr) << "frame " << n << " x " << x << " y " << y;
                }
        }
        EXPECT_EQ(n, frames);
    };
    auto file = VideoReader::open(yc_input(dir.file("clip.yc"), w, h));
    EXPECT_EQ(file->info().frame_count, frames);
    EXPECT_EQ(file->info().pixel_format, "yc");
    check(*file);

    quenlor::testing::StdinPipe pipe(bytes);
    auto piped = VideoReader::open(yc_input("-", w, h));
    EXPECT_EQ(piped->info().frame_count, -1);
    check(*piped);
}

TEST(VideoRaw, SizeIsRequiredAndCutFramesAreNamed) {
    ScratchDir dir;
    // Stays 0 if open() doesn't throw, so the check after the try block fails then too.
    int status = 0;
    try {
        VideoReader::open(yc_input(dir.file("x.yc"), 0, 480));
    } catch (const HostError& e) {
        status = e.exit_status();
        EXPECT_NE(std::string(e.what()).find("--width"), std::string::npos) << e.what();
    }
    EXPECT_EQ(status, 2);

    // A file is checked for whole frames when it is opened; a pipe meets the cut frame.
    const std::string cut(4 * 2 * 6 * 3 - 7, '\x01');
    // Three frames of 48 bytes less 7 make 137 bytes: frames 0 and 1 whole, 41 bytes of frame 2.
    quenlor::testing::write_file(dir.file("cut.yc"), cut);
    try {
        VideoReader::open(yc_input(dir.file("cut.yc"), 4, 2));
        ADD_FAILURE() << "a file of 2 frames and 41 bytes was accepted";
    } catch (const HostError& e) {
        EXPECT_NE(std::string(e.what()).find("cut.yc: 137 bytes is not a whole number of 4x2 frames of 48 bytes (2 frames and 41 bytes over)"),
                  std::string::npos)
            << e.what();
    }
    quenlor::testing::StdinPipe pipe(cut);
    auto reader = VideoReader::open(yc_input("-", 4, 2));
    std::vector<PIXEL_YC> pic(8);
    // Frame 0 is never asked for, so the reader must pass over it in the pipe to reach frame 1.
    reader->read_frame(1, pic.data(), 4);
    // Two bytes of 1 make 0x0101 in either byte order.
    EXPECT_EQ(pic[0].y, 0x0101);
    try {
        reader->read_frame(2, pic.data(), 4);
        ADD_FAILURE() << "no error for the cut frame";
    } catch (const HostError& e) {
        EXPECT_NE(std::string(e.what()).find("standard input: frame 2 is truncated (41 of 48 bytes)"), std::string::npos) << e.what();
    }
}

TEST(VideoRaw, NamesEndingInCapitalsAreY4mAndYcToo) {
    ScratchDir dir;
    VideoInfo like;
    like.width = 4;
    like.height = 2;
    like.fps_num = 25;
    for (const std::string name : {"CLIP.YC", "Clip.Y4m"}) {
        // The preview's render and the writer tell the format alike.
        EXPECT_NO_THROW(check_output_name(dir.file(name))) << name;
        auto writer = VideoWriter::create(quenlor::testing::output_at(dir.file(name)), like, nullptr);
        const std::vector<PIXEL_YC> pic(8, PIXEL_YC{100, 0, 0});
        writer->write_frame(pic.data(), 4);
        writer->finish();
        InputOptions in = yc_input(dir.file(name), 4, 2);
        if (name == "Clip.Y4m") in.format = "";
        EXPECT_EQ(VideoReader::open(in)->info().container, name == "CLIP.YC" ? "yc" : "y4m");
    }
}
