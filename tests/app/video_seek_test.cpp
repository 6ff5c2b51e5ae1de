// Going back in a container by frame time: frames read after a jump backwards are the frames
// read in order, for intra-only and for predicted codecs (key frames, B-frames), and a jump
// costs a short decode from the key frame before it rather than one from the start.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cli_support.h"
#include "video/video_io.h"

namespace {

using namespace quenlor::testing;
using quenlor::app::InputOptions;
using quenlor::app::VideoReader;

constexpr int kFrames = 60;

std::uint64_t picture_hash(VideoReader& reader, int n) {
    std::vector<PIXEL_YC> pic(static_cast<std::size_t>(reader.width()) * reader.height());
    reader.read_frame(n, pic.data(), reader.width());
    std::uint64_t h = 1469598103934665603ull;
    for (const PIXEL_YC& p : pic)
        for (const std::int16_t v : {p.y, p.cb, p.cr}) h = (h ^ static_cast<std::uint16_t>(v)) * 1099511628211ull;
    return h;
}

class VideoSeek : public CliTest {};

TEST_F(VideoSeek, FramesAfterAJumpBackAreTheFramesInOrder) {
    const struct {
        const char* name;
        const char* codec;
        bool by_time;  // the container seeks by time; else the reader starts over, as it may
    } clips[] = {
        {"intra.mkv", "-c:v ffv1 -g 12", true},
        {"gop.mkv", "-c:v mpeg2video -g 12 -bf 2 -q:v 4", true},
        {"gop.mp4", "-c:v libx264 -g 12 -bf 2 -crf 30", true},
        {"gop.mpg", "-c:v mpeg2video -g 12 -bf 2 -q:v 4", false},
    };
    constexpr int kGop = 12;
    for (const auto& c : clips) {
        SCOPED_TRACE(c.name);
        ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=25 -vf noise=alls=30:allf=t -frames:v " + std::to_string(kFrames) +
                   " " + c.codec,
               path(c.name));
        InputOptions o;
        o.path = path(c.name).string();
        auto in_order = VideoReader::open(o);
        std::vector<std::uint64_t> expected;
        std::vector<std::int64_t> times;
        for (int n = 0; in_order->has_frame(n); ++n) {
            expected.push_back(picture_hash(*in_order, n));
            times.push_back(in_order->frame_time(n));
        }
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(kFrames));

        o.cache_frames = 2;
        auto jumping = VideoReader::open(o);
        const auto visit = [&](int n) {
            ASSERT_TRUE(jumping->has_frame(n));
            EXPECT_EQ(picture_hash(*jumping, n), expected[n]) << "frame " << n;
            EXPECT_EQ(jumping->frame_time(n), times[n]) << "frame " << n;
        };
        for (const int n : {40, 7, 33, 32, 31, 5, 20, 21, 0, 45, 44, kFrames - 1}) visit(n);
        // Stepping back frame by frame, as the preview's left arrow does, from the clip's end.
        const long long before = jumping->stats().frames_decoded;
        for (int n = kFrames - 2; n >= kFrames - 26; --n) visit(n);
        if (c.by_time) {
            EXPECT_LE(jumping->stats().frames_decoded - before, 24 * kGop) << "each step decodes from its key frame";
        }
    }
}

}  // namespace
