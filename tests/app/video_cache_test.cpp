// The bounded frame cache under the filter's access pattern: window r - radius .. r + radius,
// the dot-crawl neighbours d - 1 and d + 1 of each frame entering it, and the current frame.
// Sequential runs decode each frame once, and what is held does not grow with the clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "video/video_io.h"
#include "video_test_support.h"

using namespace quenlor::app;
using quenlor::testing::input_at;
using quenlor::testing::pattern_code;
using quenlor::testing::pattern_y4m;
using quenlor::testing::ScratchDir;

namespace {

constexpr int kW = 16, kH = 8;
const char* const kHeader = "YUV4MPEG2 W16 H8 F25:1 Ip C420jpeg";

// Reads frame n and checks it is frame n.
void fetch(VideoReader& reader, int n) {
    std::vector<PIXEL_YC> pic(kW * kH);
    reader.read_frame(n, pic.data(), kW);
    ASSERT_EQ(pic[kW + 3].y, luma_to_yc(pattern_code(0, n, 3, 1, 8), 8)) << "served the wrong frame for " << n;
}

// Drives the reader as the command line drives the plug-in at the largest radius, with the
// dot-crawl filter on; returns the most frames held at any time.
int run_like_the_filter(VideoReader& reader) {
    const int radius = quenlor::app::kMaxRadius;
    std::set<int> analysed;
    int most_held = 0;
    for (int r = 0; reader.has_frame(r); ++r) {
        reader.has_frame(r + radius + 1);
        fetch(reader, r);  // ycp_edit
        for (int d = r - radius; d <= r + radius; ++d) {
            if (d < 0 || d >= reader.frame_count() || analysed.count(d)) continue;
            for (const int k : {d - 1, d, d + 1}) fetch(reader, std::clamp(k, 0, reader.frame_count() - 1));
            analysed.insert(d);
        }
        most_held = std::max(most_held, reader.stats().frames_cached);
    }
    return most_held;
}

}  // namespace

TEST(VideoCache, SequentialRunsDecodeEachFrameOnceInBoundedMemory) {
    ScratchDir dir;
    for (const int frames : {30, 120}) {
        const std::string y4m = pattern_y4m(kHeader, kW, kH, 1, 1, false, 8, frames);
        quenlor::testing::write_file(dir.file("clip.y4m"), y4m);
        // The same clip in a container.
        {
            auto from = VideoReader::open(input_at(dir.file("clip.y4m")));
            auto to = VideoWriter::create(quenlor::testing::output_at(dir.file("clip.mkv")), from->info(), nullptr);
            std::vector<PIXEL_YC> pic(kW * kH);
            for (int n = 0; from->has_frame(n); ++n) {
                from->read_frame(n, pic.data(), kW);
                to->write_frame(pic.data(), kW);
            }
            to->finish();
        }
        for (const std::string& path : {dir.file("clip.y4m"), dir.file("clip.mkv"), std::string("-")}) {
            std::unique_ptr<quenlor::testing::StdinPipe> pipe;
            if (path == "-") pipe = std::make_unique<quenlor::testing::StdinPipe>(y4m);
            auto reader = VideoReader::open(input_at(path));
            const int held = run_like_the_filter(*reader);
            const VideoReader::Stats s = reader->stats();
            EXPECT_EQ(s.frames_decoded, frames) << path;
            EXPECT_EQ(s.seeks, 0) << path;
            EXPECT_EQ(reader->frame_count(), frames) << path;
            EXPECT_EQ(s.cache_capacity, 12) << path;
            EXPECT_LE(held, s.cache_capacity) << path;
        }
    }
}

TEST(VideoCache, FramesOlderThanTheCacheAreDecodedAgain) {
    ScratchDir dir;
    const int frames = 40;
    quenlor::testing::write_file(dir.file("clip.y4m"), pattern_y4m(kHeader, kW, kH, 1, 1, false, 8, frames));
    {
        auto from = VideoReader::open(input_at(dir.file("clip.y4m")));
        auto to = VideoWriter::create(quenlor::testing::output_at(dir.file("clip.mkv")), from->info(), nullptr);
        std::vector<PIXEL_YC> pic(kW * kH);
        for (int n = 0; n < frames; ++n) {
            from->read_frame(n, pic.data(), kW);
            to->write_frame(pic.data(), kW);
        }
        to->finish();
    }
    for (const char* name : {"clip.y4m", "clip.mkv"}) {
        InputOptions o = input_at(dir.file(name));
        o.cache_frames = 4;
        auto reader = VideoReader::open(o);
        fetch(*reader, 30);
        fetch(*reader, 5);
        EXPECT_EQ(reader->stats().seeks, 1) << name;
        fetch(*reader, 6);
        fetch(*reader, 5);
        EXPECT_EQ(reader->stats().seeks, 1) << name;
        fetch(*reader, frames - 1);
        EXPECT_LE(reader->stats().frames_cached, 4) << name;
    }
}

// The reader keeps its frames padded to multiples of 16 with the edges repeated, and lends them
// as they are: the picture read_frame copies, unchanged while the frames asked for next leave
// its place in the cache, from files and pipes, decoded ahead or not.
TEST(VideoCache, LentPicturesArePaddedAndStayUntilTheirPlaceIsTaken) {
    constexpr int w = 13, h = 7, stride = 16, rows = 16, frames = 30;
    ScratchDir dir;
    const std::string y4m = pattern_y4m("YUV4MPEG2 W13 H7 F25:1 Ip C444", w, h, 0, 0, false, 8, frames);
    quenlor::testing::write_file(dir.file("clip.y4m"), y4m);
    for (const bool ahead : {false, true}) {
        std::unique_ptr<quenlor::testing::StdinPipe> pipe;
        if (ahead) pipe = std::make_unique<quenlor::testing::StdinPipe>(y4m);
        auto reader = VideoReader::open(input_at(ahead ? "-" : dir.file("clip.y4m")));
        if (ahead) reader->decode_ahead(4);
        ASSERT_GE(reader->lend_span(), 12);
        EXPECT_EQ(reader->lend_frame(3, w, h), nullptr);  // only pictures of its own shape
        const PIXEL_YC* lent = reader->lend_frame(3, stride, rows);
        ASSERT_NE(lent, nullptr);
        const std::vector<PIXEL_YC> kept(lent, lent + stride * rows);
        std::vector<PIXEL_YC> copy(w * h);
        reader->read_frame(3, copy.data(), w);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < stride; ++x) {
                const PIXEL_YC& want = copy[std::min(y, h - 1) * w + std::min(x, w - 1)];
                const PIXEL_YC& got = lent[y * stride + x];
                ASSERT_TRUE(got.y == want.y && got.cb == want.cb && got.cr == want.cr) << x << "," << y;
            }
        // Eleven other frames keep it in the twelve places; frame 3 is asked for last.
        for (int n = 4; n < 3 + reader->lend_span(); ++n) reader->read_frame(n, copy.data(), w);
        for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(lent[i].y, kept[i].y) << i;
        EXPECT_EQ(reader->lend_frame(3, stride, rows), lent);
        EXPECT_EQ(reader->stats().frames_decoded, 3 + reader->lend_span());
    }
}
