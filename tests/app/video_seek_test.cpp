// Seeking in a container: frames read after a jump backwards or far ahead are the frames read
// in order (pictures and times), for intra-only and for predicted codecs (key frames,
// B-frames), and a jump costs a short decode from the key frame before it rather than one from
// the start; ahead, by the container's index of every frame, and only where there is one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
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

// Every picture's hash and time, read from the first frame to the last.
struct InOrder {
    std::vector<std::uint64_t> hashes;
    std::vector<std::int64_t> times;
};
InOrder read_in_order(const InputOptions& o) {
    auto reader = VideoReader::open(o);
    InOrder r;
    for (int n = 0; reader->has_frame(n); ++n) {
        r.hashes.push_back(picture_hash(*reader, n));
        r.times.push_back(reader->frame_time(n));
    }
    return r;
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
        const InOrder read = read_in_order(o);
        const std::vector<std::uint64_t>& expected = read.hashes;
        const std::vector<std::int64_t>& times = read.times;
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

// Five seconds at 25 frames/s, in groups far longer than a filter's window unless the codec
// options say otherwise.
constexpr int kLong = 125, kLongGop = 50;
struct LongClip {
    const char* name;
    const char* codec;
    bool indexed;  // the container lists every frame: jumps ahead; else it decodes through
    int packet_passes;  // times the index is made from the packets
};
// Every frame a key frame at a constant rate: Matroska's cues number them. A frame dropped
// from the rate or a rate that changes (the times kept to the millisecond) makes the packets
// decide. (A -vf of the clip's own replaces the noise of long_clip_args.)
constexpr LongClip kLongClips[] = {
    {"intra.mkv", "-c:v ffv1", true, 1},
    {"intra.avi", "-c:v ffv1", true, 0},
    {"intra.mov", "-c:v ffv1", true, 0},
    {"gop.mp4", "-c:v libx264 -bf 2 -crf 30", true, 1},
    {"gop.mkv", "-c:v mpeg2video -bf 2 -q:v 4", true, 1},
    {"gop.mov", "-c:v mpeg2video -bf 2 -q:v 4", true, 1},
    {"gop.mpg", "-c:v mpeg2video -bf 2 -q:v 4", false, 0},
    {"cued.mkv", "-c:v ffv1 -g 1", true, 0},
    {"dropped.mkv", "-vf noise=alls=30:allf=t,select='not(eq(n\\,40))' -fps_mode passthrough -c:v ffv1 -g 1", true, 1},
    {"variable.mkv", "-vf noise=alls=30:allf=t,settb=1/1000,setpts='if(lt(N\\,60)\\,N*40\\,2400+(N-60)*33)' -fps_mode passthrough "
                     "-enc_time_base 1/1000 -c:v ffv1 -g 1", true, 1},
};

std::string long_clip_args(const LongClip& c) {
    const std::string codec = c.codec;
    return "-f lavfi -i testsrc2=size=64x48:rate=25 -vf noise=alls=30:allf=t -frames:v " + std::to_string(kLong) + " " + codec +
           (codec.find("-g ") == std::string::npos ? " -g " + std::to_string(kLongGop) : "");
}

TEST_F(VideoSeek, FramesAfterAJumpAheadAreTheFramesInOrder) {
    for (const LongClip& c : kLongClips) {
        SCOPED_TRACE(c.name);
        ffmpeg(long_clip_args(c), path(c.name));
        InputOptions o;
        o.path = path(c.name).string();
        const InOrder read = read_in_order(o);
        const std::vector<std::uint64_t>& expected = read.hashes;
        const std::vector<std::int64_t>& times = read.times;
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(kLong));

        // A run's cache; each visit reads a filter's window around the frame, as the preview does.
        o.cache_frames = 12;
        auto jumping = VideoReader::open(o);
        const auto visit = [&](int n) {
            for (int d = std::max(n - quenlor::app::kMaxRadius, 0); d <= std::min(n + quenlor::app::kMaxRadius, kLong - 1); ++d) {
                ASSERT_TRUE(jumping->has_frame(d));
                EXPECT_EQ(picture_hash(*jumping, d), expected[d]) << "frame " << d;
                EXPECT_EQ(jumping->frame_time(d), times[d]) << "frame " << d;
            }
        };
        visit(90);
        if (c.indexed) {
            EXPECT_EQ(jumping->stats().jumps, 1);
            EXPECT_LT(jumping->stats().frames_decoded, 90 - kLongGop / 2) << "from the key frame before the window";
        } else {
            EXPECT_EQ(jumping->stats().jumps, 0);
        }
        EXPECT_EQ(jumping->stats().packet_passes, c.packet_passes);
        for (const int n : {kLong - 1, kLong - 3, 60, 20, 110, 3, 0, 75}) visit(n);
        EXPECT_FALSE(jumping->has_frame(kLong));
        EXPECT_EQ(jumping->frame_count(), kLong);
        // Jumped-over frames have their times without being decoded.
        auto timing = VideoReader::open(o);
        ASSERT_TRUE(timing->has_frame(100));
        for (const int n : {0, 1, 49, 50, 51, 97}) EXPECT_EQ(timing->frame_time(n), times[n]) << "frame " << n;

        // The first frame at or after a time, by the index or by decoding through.
        for (const std::int64_t t : {times[0], times[37], times[100] - 1, times[100], times[kLong - 1], times[kLong - 1] + 1}) {
            auto finding = VideoReader::open(o);
            const int got = finding->first_frame_where([t](std::int64_t time) { return time < t; });
            int want = 0;
            while (want < kLong && times[want] < t) ++want;
            EXPECT_EQ(got, want) << "time " << t;
        }
    }
}

// A part of a run is the same part of a whole run: the pictures after a jump to it are the
// pictures decoding through gives, and the frames before it feed the filter as before.
TEST_F(VideoSeek, RunFromAStartIsThatPartOfAWholeRun) {
    constexpr std::size_t kFrameBytes = 6 + 64 * 48 * 3 / 2;
    for (const LongClip& c : kLongClips) {
        const std::string name = c.name;
        if (name != "intra.mkv" && name != "gop.mp4" && name != "gop.mkv" && name != "cued.mkv") continue;
        SCOPED_TRACE(c.name);
        ffmpeg(long_clip_args(c), path(c.name));
        const CliResult whole = run_cli(dir_, "run " + arg(c.name) + " -o " + arg("whole.y4m") + " -q -y -j 1");
        ASSERT_EQ(whole.status, 0) << whole.err;
        const std::string all = read_bytes(path("whole.y4m"));
        const std::size_t body = all.find('\n') + 1;
        ASSERT_EQ(all.size(), body + kLong * kFrameBytes);
        // Far ahead, and the last frames; 2.8 s is frame 70.
        for (const auto& [start, first, frames] : {std::tuple{"2.8", 70, 10}, std::tuple{"4.81", 121, 10}}) {
            SCOPED_TRACE(start);
            const CliResult part = run_cli(dir_, "run " + arg(c.name) + " -o " + arg("part.y4m") + " -q -y -j 1 --start " +
                                                     start + " --frames " + std::to_string(frames));
            ASSERT_EQ(part.status, 0) << part.err;
            const std::string got = read_bytes(path("part.y4m"));
            const int count = std::min(frames, kLong - first);
            ASSERT_EQ(got.size(), body + count * kFrameBytes);
            EXPECT_TRUE(got.compare(body, std::string::npos, all, body + first * kFrameBytes, count * kFrameBytes) == 0);
        }
    }
}

}  // namespace
