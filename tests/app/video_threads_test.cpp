// Threads change nothing a reader's caller sees. Decoding ahead on a thread of its own: the
// frames, their times and layouts, the count, the errors at the frame they belong to, the end and
// its notice; and a reader waiting for a stalled pipe still closes. The decoder's own threads:
// the same pictures. The encoders' threads: the same stream on every machine.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "video/video_io.h"
#include "video_test_support.h"

extern "C" {
#include <libavformat/avformat.h>
}

using namespace quenlor::app;
using quenlor::testing::input_at;
using quenlor::testing::output_at;
using quenlor::testing::pattern_y4m;
using quenlor::testing::ScratchDir;

namespace {

// Writes a 720 x 480 pattern clip (FFV1 gets four slices at that size) with `codec`.
void write_clip(const ScratchDir& dir, const std::string& name, const std::string& codec, int frames) {
    // The y4m file is only a step on the way; its name is built from the clip's, so the two don't
    // collide.
    const std::string y4m = dir.file(name + ".y4m");
    quenlor::testing::write_file(y4m, pattern_y4m("YUV4MPEG2 W720 H480 F30000:1001 It C420jpeg", 720, 480, 1, 1, false,
                                                  8, frames));
    auto from = VideoReader::open(input_at(y4m));
    OutputOptions out = output_at(dir.file(name));
    out.codec = codec;
    auto to = VideoWriter::create(out, from->info(), nullptr);
    std::vector<PIXEL_YC> pic(720 * 480);
    for (int n = 0; from->has_frame(n); ++n) {
        from->read_frame(n, pic.data(), 720);
        to->write_frame(pic.data(), 720);
    }
    // Callers open the clip right after this returns, so the file has to be complete here.
    to->finish();
}

// The video packets of a file, one after another.
std::string packets_of(const std::string& path) {
    // Must start as null: avformat_open_input then allocates the context itself.
    AVFormatContext* fmt = nullptr;
    // Two unreadable files would compare equal, so the caller also checks that the result is
    // longer than this text.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return "(unreadable)";
    std::string all;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        // Takes the payload alone, so timestamps and container bytes stay out of the comparison.
        all.append(reinterpret_cast<const char*>(pkt->data), std::size_t(pkt->size));
        // av_read_frame hands over a reference with each packet, which has to be dropped before
        // the packet is used again.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return all;
}

// What a caller meets reading frames in order, then frame 1 again: a line per frame.
std::string trace(const InputOptions& options, int ahead) {
    // Lives outside the try block, so the lines of the frames before an error are kept and the
    // error is added after them.
    std::string t;
    try {
        auto reader = VideoReader::open(options);
        // Set before the first frame is asked for; 0 is the run without decoding ahead that others
        // are compared with.
        reader->decode_ahead(ahead);
        std::vector<PIXEL_YC> pic(std::size_t(reader->width()) * reader->height());
        const auto frame = [&](int n) {
            reader->read_frame(n, pic.data(), reader->width());
            std::uint64_t h = 1469598103934665603ull;
            // The cast to uint16_t keeps a negative sample from spreading ones into the upper
            // bits; y goes into bits 0 to 15 and cr into bits 16 to 31.
            for (const PIXEL_YC& p : pic) h = (h ^ std::uint16_t(p.y) ^ (std::uint64_t(std::uint16_t(p.cr)) << 16)) * 1099511628211ull;
            // The count is taken after each frame, so the frame at which it becomes known is
            // compared as well.
            t += std::to_string(n) + " " + std::to_string(h) + " t" + std::to_string(reader->frame_time(n)) + " " +
                 reader->frame_layout(n).y4m_tag + " of " + std::to_string(reader->frame_count()) + "\n";
        };
        int n = 0;
        for (; reader->has_frame(n); ++n) frame(n);
        t += "end at " + std::to_string(n) + ": " + reader->end_notice() + "\n";
        // Needs at least two frames. If the reader can't go back, the error it throws becomes part
        // of the trace.
        if (n > 1) frame(1);
    } catch (const HostError& e) {
        t += std::string("error ") + e.what() + " (" + std::to_string(e.exit_status()) + ")\n";
    }
    return t;
}

}  // namespace

TEST(VideoThreads, CallersMeetWhatTheyMeetWithout) {
    ScratchDir dir;
    const std::string good = pattern_y4m("YUV4MPEG2 W8 H4 F25:1 Ip C420jpeg", 8, 4, 1, 1, false, 8, 9);
    // "FRAME\n" is 6 bytes and the 4:2:0 picture 48, so a frame takes 54.
    const std::size_t frame = 6 + 8 * 4 * 3 / 2;
    std::string bad_marker = good;
    // Four frames from the end of nine is frame 5, so frames 0 to 4 stay intact. The replacement
    // has the same length, so nothing after it moves.
    bad_marker.replace(bad_marker.size() - 4 * frame, 5, "FRAMX");
    // Zero frames gives the header line alone; the loop adds frames with parameters of their own.
    std::string mixed = pattern_y4m("YUV4MPEG2 W8 H4 F25:1 Im C420jpeg", 8, 4, 1, 1, false, 8, 0);
    for (int n = 0; n < 6; ++n) {
        // Builds a stream up to frame n behind a dummy header, then keeps only the last 48 bytes,
        // the picture of frame n without its FRAME line.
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
    // XOR with a nonzero value changes a byte whatever it held, and the file keeps its length.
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
            const std::string without = trace(options, 0);
            EXPECT_EQ(trace(options, 1), without) << name;
            EXPECT_EQ(trace(options, 4), without) << name;
        }
        if (std::strstr(name, ".y4m") != nullptr) {
            std::string piped[2];
            for (const int ahead : {0, 3}) {
                // A pipe can be read once, so each run gets a new one.
                quenlor::testing::StdinPipe pipe(bytes);
                // Index 0 is the run without decoding ahead, index 1 the one with 3 frames ahead.
                piped[ahead != 0] = trace(input_at("-"), ahead);
            }
            EXPECT_EQ(piped[1], piped[0]) << name << " on a pipe";
        }
    }
}

TEST(VideoThreads, DecoderThreadsGiveTheSamePictures) {
    ScratchDir dir;
    // Intra slices, and frame threads over B-frames and interlaced coding.
    const std::pair<const char*, const char*> clips[] = {
        {"ffv1.mkv", ""}, {"x264.mkv", "libx264"}, {"mpeg2.mkv", "mpeg2video"}};
    for (const auto& [name, codec] : clips) {
        write_clip(dir, name, codec, 12);
        std::string seen[3];
        const int threads[] = {1, 0, 3};
        for (int i = 0; i < 3; ++i) {
            InputOptions options = input_at(dir.file(name));
            options.decoder_threads = threads[i];
            // The index is also the decode-ahead depth, so runs 1 and 2 use both kinds of threads
            // together.
            seen[i] = trace(options, i);
        }
        // Three equal error traces would pass the comparisons below; this makes sure all 12 frames
        // were decoded.
        EXPECT_NE(seen[0].find("end at 12"), std::string::npos) << seen[0];
        EXPECT_EQ(seen[1], seen[0]) << name << " with as many threads as cores";
        EXPECT_EQ(seen[2], seen[0]) << name << " with three threads";
    }
}

TEST(VideoThreads, EncodersWriteTheSameStreamWithOneCoreOrAll) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core only";
    cpu_set_t one;
    CPU_ZERO(&one);
    // Picks the first core this thread is allowed to use, as core 0 may not be among them.
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    ScratchDir dir;
    for (const char* codec : {"ffv1", "libx264", "mpeg2video"}) {
        std::string stream[2];
        // The full set comes second, so the thread has its own cores back after each codec.
        for (const bool single : {true, false}) {
            // The encoders count the cores this thread may run on.
            ASSERT_EQ(sched_setaffinity(0, sizeof(cpu_set_t), single ? &one : &all), 0);
            write_clip(dir, "clip.mkv", codec, 6);
            stream[single] = packets_of(dir.file("clip.mkv"));
        }
        // Rules out two empty or unreadable results that merely match.
        EXPECT_GT(stream[0].size(), 1000u) << codec;
        // Compared inside EXPECT_TRUE so that a failure doesn't print the binary streams.
        EXPECT_TRUE(stream[0] == stream[1]) << codec << " writes another stream on one core";
    }
}

TEST(VideoThreads, AReaderWaitingForAStalledPipeCloses) {
    // Set up by hand because StdinPipe closes its write end once the bytes are sent. Here that end
    // stays open, so the reader sees neither more data nor an end.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    const std::string two = pattern_y4m("YUV4MPEG2 W8 H4 F25:1 Ip C420jpeg", 8, 4, 1, 1, false, 8, 2);
    // About 140 bytes, which fit in the pipe's buffer, so the write returns before anyone reads.
    ASSERT_EQ(write(fds[1], two.data(), two.size()), ssize_t(two.size()));
    {
        // The step under test is this reader's destructor at the end of the block; if it waited
        // for input, the test would hang.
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
