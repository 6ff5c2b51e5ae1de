// Decoding ahead on a thread of its own changes nothing a reader's caller sees: the frames, their
// times and layouts, the count, the errors at the frame they belong to, the end and its notice;
// and a reader waiting for a stalled pipe still closes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "video/video_io.h"
#include "video_test_support.h"

using namespace quenlor::app;
using quenlor::testing::input_at;
using quenlor::testing::output_at;
using quenlor::testing::pattern_y4m;
using quenlor::testing::ScratchDir;

namespace {

// What a caller meets reading frames in order, then frame 1 again: a line per frame.
std::string trace(const InputOptions& options, int ahead) {
    // The trace lives outside the try block, so the lines of good frames survive an error. Two
    // runs then compare equal only if the error comes after the same frame.
    std::string t;
    try {
        auto reader = VideoReader::open(options);
        reader->decode_ahead(ahead);
        std::vector<PIXEL_YC> pic(std::size_t(reader->width()) * reader->height());
        const auto frame = [&](int n) {
            reader->read_frame(n, pic.data(), reader->width());
            std::uint64_t h = 1469598103934665603ull;
            // Each pixel is folded in one step, luma in bits 0 to 15 and cr in bits 16 to 31. The
            // casts to 16 bits unsigned stop a negative sample from spreading its sign over the
            // upper bits.
            for (const PIXEL_YC& p : pic) h = (h ^ std::uint16_t(p.y) ^ (std::uint64_t(std::uint16_t(p.cr)) << 16)) * 1099511628211ull;
            t += std::to_string(n) + " " + std::to_string(h) + " t" + std::to_string(reader->frame_time(n)) + " " +
                 reader->frame_layout(n).y4m_tag + " of " + std::to_string(reader->frame_count()) + "\n";
        };
        int n = 0;
        for (; reader->has_frame(n); ++n) frame(n);
        t += "end at " + std::to_string(n) + ": " + reader->end_notice() + "\n";
        // Going back after the end must look the same with and without the thread, whether it
        // gives a picture or throws. The guard makes sure frame 1 exists.
        if (n > 1) frame(1);
    } catch (const HostError& e) {
        t += std::string("error ") + e.what() + " (" + std::to_string(e.exit_status()) + ")\n";
    }
    return t;
}

}  // namespace

TEST(VideoAhead, CallersMeetWhatTheyMeetWithout) {
    ScratchDir dir;
    const std::string good = pattern_y4m("YUV4MPEG2 W8 H4 F25:1 Ip C420jpeg", 8, 4, 1, 1, false, 8, 9);
    // Six bytes of "FRAME\n" and 48 of 4:2:0 samples make 54 bytes a frame.
    const std::size_t frame = 6 + 8 * 4 * 3 / 2;
    std::string bad_marker = good;
    // Four frames from the end of nine is the start of frame 5, so frames 0 to 4 stay readable.
    // The replacement has the length of the original marker and moves nothing.
    bad_marker.replace(bad_marker.size() - 4 * frame, 5, "FRAMX");
    std::string mixed = pattern_y4m("YUV4MPEG2 W8 H4 F25:1 Im C420jpeg", 8, 4, 1, 1, false, 8, 0);
    for (int n = 0; n < 6; ++n) {
        // Dropping "x\n" leaves n + 1 bare frames, and the last 48 bytes are picture n. It gets a
        // marker of its own, so the layout alternates from frame to frame.
        const std::string one = pattern_y4m("x", 8, 4, 1, 1, false, 8, n + 1).substr(2);
        mixed += std::string(n % 2 ? "FRAME Itbi\n" : "FRAME Ip\n") + one.substr(one.size() - (frame - 6));
    }
    // FFV1 as the writer makes it (slice checksums), then cut in the middle or damaged there.
    quenlor::testing::write_file(dir.file("large.y4m"),
                                 pattern_y4m("YUV4MPEG2 W64 H48 F25:1 Ip C420jpeg", 64, 48, 1, 1, false, 8, 12));
    {
        auto from = VideoReader::open(input_at(dir.file("large.y4m")));
        auto to = VideoWriter::create(output_at(dir.file("clip.mkv")), from->info(), nullptr);
        std::vector<PIXEL_YC> pic(64 * 48);
        for (int n = 0; from->has_frame(n); ++n) {
            from->read_frame(n, pic.data(), 64);
            to->write_frame(pic.data(), 64);
        }
        to->finish();
    }
    const std::string mkv = quenlor::testing::read_file(dir.file("clip.mkv"));
    std::string flipped = mkv;
    // The mask is not zero, so each of the four bytes really changes, while the file keeps its
    // length.
    for (std::size_t i = 0; i < 4; ++i) flipped[flipped.size() / 2 + i] ^= 0x5a;
    const std::pair<const char*, std::string> files[] = {
        {"good.y4m", good},
        {"cut.y4m", good.substr(0, good.size() - 10)},
        {"marker.y4m", bad_marker},
        {"mixed.y4m", mixed},
        {"clip.mkv", mkv},
        {"cut.mkv", mkv.substr(0, mkv.size() / 2)},
        {"flipped.mkv", flipped},
    };
    for (const auto& [name, bytes] : files) {
        quenlor::testing::write_file(dir.file(name), bytes);
        for (const bool strict : {false, true}) {
            InputOptions options = input_at(dir.file(name));
            options.strict = strict;
            // The run without a thread is the reference. Nothing here says what the right answer
            // is for a damaged file, only that one frame ahead and four ahead must agree with it.
            const std::string without = trace(options, 0);
            EXPECT_EQ(trace(options, 1), without) << name;
            EXPECT_EQ(trace(options, 4), without) << name;
        }
        if (std::strstr(name, ".y4m") != nullptr) {
            std::string piped[2];
            for (const int ahead : {0, 3}) {
                // A pipe can be read only once, so each run gets a fresh one. Slot 0 holds the run
                // without decoding ahead and slot 1 the run with three frames ahead.
                quenlor::testing::StdinPipe pipe(bytes);
                piped[ahead != 0] = trace(input_at("-"), ahead);
            }
            EXPECT_EQ(piped[1], piped[0]) << name << " on a pipe";
        }
    }
}

TEST(VideoAhead, AReaderWaitingForAStalledPipeCloses) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Descriptor 0 is kept here because the pipe takes its place; the tests after this one need
    // the real standard input back.
    const int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    const std::string two = pattern_y4m("YUV4MPEG2 W8 H4 F25:1 Ip C420jpeg", 8, 4, 1, 1, false, 8, 2);
    ASSERT_EQ(write(fds[1], two.data(), two.size()), ssize_t(two.size()));
    {
        // The inner scope is the test: the reader is destroyed at its closing brace while the
        // write end is still open. Closing that end earlier would give the thread an end of file
        // and hide a hang.
        auto reader = VideoReader::open(input_at("-"));
        reader->decode_ahead(4);
        EXPECT_TRUE(reader->has_frame(1));
        // The thread now waits for a third frame that never comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(fds[1]);
    dup2(saved, 0);
    close(saved);
}
