// y4m: the stream header grammar, reading every layout into PIXEL_YC, writing it back byte for
// byte, pipes (no going back) and damaged streams.
#include <gtest/gtest.h>

#include "video/video_io.h"
#include "video/y4m.h"
#include "video_test_support.h"

using namespace quenlor::app;
using quenlor::testing::pattern_code;
using quenlor::testing::pattern_y4m;
using quenlor::testing::input_at;
using quenlor::testing::output_at;
using quenlor::testing::ScratchDir;

// Covers y4m from the header line up to whole streams read from files and pipes. Most stream tests
// build their bytes from a pattern in which a sample's code follows from plane, frame and
// position, so the expected pixels can be worked out instead of stored. Reading is checked against
// those codes, and writing by comparing the output file with the input bytes. The later tests add
// what depends on order or state: frames a pipe no longer holds, errors tied to a frame, and
// chroma rows that follow each frame's own interlacing.
TEST(VideoY4m, HeadersParse) {
    struct Case {
        const char* line;
        int w, h, fps_num, fps_den, sar_num, sar_den;
        char interlace;
        const char* chroma;
        std::vector<std::string> x;
    };
    const Case cases[] = {
        {"YUV4MPEG2 W720 H480 F30000:1001 Ib A10:11 C411", 720, 480, 30000, 1001, 10, 11, 'b', "411", {}},
        {"YUV4MPEG2 W720 H480 F30000:1001 It A8:9 C420mpeg2", 720, 480, 30000, 1001, 8, 9, 't', "420mpeg2", {}},
        {"YUV4MPEG2 W352 H288 C420p10", 352, 288, 25, 1, 0, 1, '?', "420p10", {}},
        {"YUV4MPEG2 W16 H8 F25:1 Ip XYSCSS=420JPEG XCOLORRANGE=LIMITED", 16, 8, 25, 1, 0, 1, 'p', "420jpeg",
         {"YSCSS=420JPEG", "COLORRANGE=LIMITED"}},
        {"YUV4MPEG2 W8 H8 F0:0 A0:0 Im Cmono", 8, 8, 25, 1, 0, 1, 'm', "mono", {}},
        {"YUV4MPEG2 H6 W4 C444alpha I?", 4, 6, 25, 1, 0, 1, '?', "444alpha", {}},
    };
    for (const Case& c : cases) {
        const Y4mHeader h = parse_y4m_header(c.line, "in.y4m");
        EXPECT_EQ(h.width, c.w) << c.line;
        EXPECT_EQ(h.height, c.h) << c.line;
        EXPECT_EQ(h.fps_num, c.fps_num) << c.line;
        EXPECT_EQ(h.fps_den, c.fps_den) << c.line;
        EXPECT_EQ(h.sar_num, c.sar_num) << c.line;
        EXPECT_EQ(h.sar_den, c.sar_den) << c.line;
        EXPECT_EQ(h.interlace, c.interlace) << c.line;
        EXPECT_EQ(h.chroma, c.chroma) << c.line;
        EXPECT_EQ(h.extensions, c.x) << c.line;
        // The written form reads back the same.
        const std::string again = format_y4m_header(h);
        // The newline is part of the written form but not of the line the parser takes, so it is
        // cut off below.
        ASSERT_EQ(again.back(), '\n');
        const Y4mHeader h2 = parse_y4m_header(again.substr(0, again.size() - 1), "again");
        // Compares the two written forms, not the first with the input line, since writing may
        // fill in defaults and reorder tags.
        EXPECT_EQ(format_y4m_header(h2), again);
    }
    // A line with its tags already in the writer's order comes back byte for byte, X tag included.
    EXPECT_EQ(format_y4m_header(parse_y4m_header("YUV4MPEG2 W720 H480 F30000:1001 Ib A10:11 C411 Xa=b", "x")),
              "YUV4MPEG2 W720 H480 F30000:1001 Ib A10:11 C411 Xa=b\n");
}

TEST(VideoY4m, BadHeadersAreNamed) {
    // The second string is the part of the message that identifies the fault, mostly with the
    // rejected value in quotes.
    const std::pair<const char*, const char*> cases[] = {
        {"", "signature"},
        {"YUV4MPEG W8 H8", "signature"},
        {"YUV4MPEG2 H8", "no width"},
        {"YUV4MPEG2 W8", "no height"},
        {"YUV4MPEG2 W0 H8", "width '0'"},
        {"YUV4MPEG2 W8x H8", "width '8x'"},
        {"YUV4MPEG2 W8 H-8", "height '-8'"},
        {"YUV4MPEG2 W8 H8 C420foo", "chroma '420foo'"},
        {"YUV4MPEG2 W8 H8 C420p7", "chroma '420p7'"},
        {"YUV4MPEG2 W8 H8 Ix", "interlacing 'x'"},
        {"YUV4MPEG2 W8 H8 F30000", "frame rate '30000'"},
        {"YUV4MPEG2 W8 H8 A1:", "aspect ratio '1:'"},
        {"YUV4MPEG2 W8 H8 Q1", "unknown tag 'Q1'"},
    };
    for (const auto& [line, what] : cases) {
        try {
            parse_y4m_header(line, "clip.y4m");
            // Records the failure and goes on, so one accepted line doesn't hide the cases after
            // it.
            ADD_FAILURE() << "accepted: " << line;
        } catch (const HostError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("clip.y4m"), std::string::npos) << m;
            EXPECT_NE(m.find(what), std::string::npos) << line << " -> " << m;
            EXPECT_EQ(e.exit_status(), 1);
        }
    }
}

namespace {

// A header line with what the reader should make of it. Width, height and shifts repeat what the
// header says, because pattern_y4m sizes the planes from them without parsing the line; the two
// have to agree.
struct Layout {
    const char* header;
    int w, h, shift_x, shift_y;
    bool mono;
    int depth;
    const char* chroma, *pixel_format;
    FieldOrder order;
};

// The 9x7 entry has chroma planes of 5x4, as odd sizes round up. The X tags are there to show that
// they survive the copy.
const Layout kLayouts[] = {
    {"YUV4MPEG2 W20 H12 F30000:1001 Ib A10:11 C411", 20, 12, 2, 0, false, 8, "411", "yuv411p", FieldOrder::kBottomFirst},
    {"YUV4MPEG2 W18 H12 F30000:1001 It A8:9 C420mpeg2", 18, 12, 1, 1, false, 8, "420", "yuv420p", FieldOrder::kTopFirst},
    {"YUV4MPEG2 W9 H7 F25:1 Ip A0:0 C420p10 XCOLORRANGE=LIMITED", 9, 7, 1, 1, false, 10, "420", "yuv420p10le",
     FieldOrder::kProgressive},
    {"YUV4MPEG2 W10 H4 F24:1 I? A1:1 C422 Xone Xtwo=2", 10, 4, 1, 0, false, 8, "422", "yuv422p", FieldOrder::kUnknown},
    {"YUV4MPEG2 W6 H4 F24:1 Ip A1:1 C444p10", 6, 4, 0, 0, false, 10, "444", "yuv444p10le", FieldOrder::kProgressive},
    {"YUV4MPEG2 W6 H4 F24:1 Ip A1:1 Cmono", 6, 4, 0, 0, true, 8, "mono", "gray", FieldOrder::kProgressive},
};

// The chroma row of luma row y: per field for interlaced 4:2:0.
int chroma_row(const Layout& l, int y) {
    // Without vertical subsampling each luma row has its own chroma row, interlaced or not.
    if (l.shift_y == 0) return y;
    // Four luma rows share two chroma rows, one per field. Row 6 is in the top field and gives (1
    // << 1) | 0 = 2; row 5 is in the bottom field and gives 2 | 1 = 3.
    if (l.order == FieldOrder::kTopFirst || l.order == FieldOrder::kBottomFirst) return ((y >> 2) << 1) | (y & 1);
    return y >> 1;
}

}  // namespace

TEST(VideoY4m, EveryLayoutReadsAndWritesBackUnchanged) {
    ScratchDir dir;
    for (const Layout& l : kLayouts) {
        const int frames = 3;
        // Serves twice, as the input and as the exact output expected at the end.
        const std::string bytes = pattern_y4m(l.header, l.w, l.h, l.shift_x, l.shift_y, l.mono, l.depth, frames);
        quenlor::testing::write_file(dir.file("in.y4m"), bytes);
        auto reader = VideoReader::open(input_at(dir.file("in.y4m")));
        const VideoInfo& info = reader->info();
        EXPECT_EQ(info.width, l.w) << l.header;
        EXPECT_EQ(info.height, l.h) << l.header;
        EXPECT_EQ(info.frame_count, frames) << l.header;
        EXPECT_EQ(info.chroma, l.chroma) << l.header;
        EXPECT_EQ(info.pixel_format, l.pixel_format) << l.header;
        EXPECT_EQ(info.bit_depth, l.depth) << l.header;
        EXPECT_EQ(info.field_order, l.order) << l.header;
        EXPECT_EQ(info.container, "y4m");
        // Nothing in these layouts is dropped, so there is nothing to report.
        EXPECT_EQ(reader->conversion_notice(), "");

        // Five spare pixels per row, so that a stride taken for the width would show in the pixels
        // or in the output.
        std::vector<PIXEL_YC> pic(std::size_t(l.w + 5) * l.h);
        auto writer = VideoWriter::create(output_at(dir.file("out.y4m")), info, reader.get());
        for (int n = 0; reader->has_frame(n); ++n) {
            reader->read_frame(n, pic.data(), l.w + 5);
            for (int y = 0; y < l.h; ++y)
                for (int x = 0; x < l.w; ++x) {
                    const PIXEL_YC p = pic[std::size_t(y) * (l.w + 5) + x];
                    ASSERT_EQ(p.y, luma_to_yc(pattern_code(0, n, x, y, l.depth), l.depth)) << l.header;
                    const int cx = x >> l.shift_x, cy = chroma_row(l, y);
                    // Mono has no chroma planes, so cb and cr have to be 0, the neutral value.
                    ASSERT_EQ(p.cb, l.mono ? 0 : chroma_to_yc(pattern_code(1, n, cx, cy, l.depth), l.depth))
                        << l.header << " frame " << n << " x " << x << " y " << y;
                    ASSERT_EQ(p.cr, l.mono ? 0 : chroma_to_yc(pattern_code(2, n, cx, cy, l.depth), l.depth)) << l.header;
                }
            writer->write_frame(pic.data(), l.w + 5);
        }
        EXPECT_EQ(reader->frame_count(), frames);
        // Has to come before the file is read back.
        writer->finish();
        EXPECT_EQ(writer->frames_written(), frames);
        // Byte equality rests on two things: a code survives the trip through PIXEL_YC, and
        // averaging the copies of a chroma sample returns that sample.
        EXPECT_EQ(quenlor::testing::read_file(dir.file("out.y4m")), bytes) << l.header;
    }
}

TEST(VideoY4m, AlphaIsDroppedWithANotice) {
    ScratchDir dir;
    std::string bytes = "YUV4MPEG2 W4 H2 F25:1 Ip C444alpha\nFRAME\n";
    // Four planes of 4 x 2 samples holding 100, 101, 102 and, for alpha, 255.
    for (int plane = 0; plane < 4; ++plane) bytes += std::string(8, char(plane == 3 ? 255 : 100 + plane));
    quenlor::testing::write_file(dir.file("a.y4m"), bytes);
    auto reader = VideoReader::open(input_at(dir.file("a.y4m")));
    EXPECT_NE(reader->conversion_notice().find("alpha"), std::string::npos);
    EXPECT_EQ(reader->info().pixel_format, "yuv444p");
    PIXEL_YC p[8];
    reader->read_frame(0, p, 4);
    EXPECT_EQ(p[7].y, luma_to_yc(100, 8));
    // The last pixel takes cr from the third plane; a reader that mixed up the plane order could
    // pick up the alpha value 255.
    EXPECT_EQ(p[7].cr, chroma_to_yc(102, 8));
}

TEST(VideoY4m, PipeCountIsOpenUntilTheEndAndCannotGoBack) {
    const int w = 8, h = 4, frames = 20;
    // Must exist before the reader opens "-", and is destroyed after it.
    quenlor::testing::StdinPipe pipe(pattern_y4m("YUV4MPEG2 W8 H4 F25:1 Ip C420jpeg", w, h, 1, 1, false, 8, frames));
    auto reader = VideoReader::open(input_at("-"));
    EXPECT_EQ(reader->info().frame_count, -1);
    EXPECT_EQ(reader->frame_count(), VideoReader::kUnknownFrameCount);
    EXPECT_GE(reader->stats().cache_capacity, VideoReader::kMinPipeCache);
    EXPECT_EQ(reader->path(), "standard input");

    std::vector<PIXEL_YC> pic(std::size_t(w) * h);
    // Reads forward as far as frame 15 and no further, so the end at frame 20 is still unknown.
    EXPECT_TRUE(reader->has_frame(15));
    EXPECT_FALSE(reader->end_known());
    // Frame 4 is 11 behind the newest one read, so the cache has to hold at least 12 frames.
    reader->read_frame(4, pic.data(), w);  // still held
    EXPECT_EQ(pic[0].y, luma_to_yc(pattern_code(0, 4, 0, 0, 8), 8));
    try {
        // Frame 1 has left the cache, and a pipe can't be read again, so the error has to name it.
        reader->read_frame(1, pic.data(), w);
        ADD_FAILURE() << "went back on a pipe";
    } catch (const HostError& e) {
        EXPECT_NE(std::string(e.what()).find("frame 1"), std::string::npos) << e.what();
    }
    // Asking for the frame after the last one makes the reader meet the end, which settles the
    // count at 20.
    EXPECT_FALSE(reader->has_frame(frames));
    EXPECT_TRUE(reader->end_known());
    EXPECT_EQ(reader->frame_count(), frames);
    // The last frame must still be available after the end has been met.
    reader->read_frame(frames - 1, pic.data(), w);
    EXPECT_EQ(pic[0].y, luma_to_yc(pattern_code(0, frames - 1, 0, 0, 8), 8));
}

TEST(VideoY4m, DamagedStreamsNameTheFrame) {
    ScratchDir dir;
    const std::string good = pattern_y4m("YUV4MPEG2 W8 H4 F25:1 Ip C420jpeg", 8, 4, 1, 1, false, 8, 5);
    const std::size_t frame = 6 + 8 * 4 * 3 / 2;
    std::string bad_marker = good;
    // Two frames of 54 bytes from the end of five is the start of frame 3.
    bad_marker.replace(bad_marker.size() - 2 * frame, 5, "FRAMX");
    // Frames whose FRAME line is missing: the picture is read as the line, up to the next one or
    // past the longest line there can be.
    std::string untagged = good;
    // Removes the 6 bytes of "FRAME\n" before frame 3 and leaves its picture in place.
    untagged.erase(untagged.size() - 2 * frame, 6);
    std::string long_untagged = pattern_y4m("YUV4MPEG2 W64 H48 F25:1 Ip C420jpeg", 64, 48, 1, 1, false, 8, 5);
    long_untagged.erase(long_untagged.size() - 2 * (6 + 64 * 48 * 3 / 2), 6);
    // The first case loses 10 of the last picture's 48 bytes, which leaves 38. The second keeps
    // only "FRA" of the last frame. For the untagged streams the expected text stops at or before
    // the quoted bytes, since those come from the picture.
    const std::pair<std::string, std::string> cases[] = {
        {good.substr(0, good.size() - 10), "frame 4 is truncated (38 of 48 bytes)"},
        {good.substr(0, good.size() - frame + 3), "frame 4 is truncated (cut-off FRAME line)"},
        {bad_marker, "frame 3 is corrupt: expected a FRAME line before its 48 bytes of picture, found \"FRAMX\""},
        {untagged, "frame 3 is corrupt: expected a FRAME line before its 48 bytes of picture, found \""},
        {long_untagged, "frame 3 is corrupt: expected a FRAME line before its 4608 bytes of picture"},
    };
    std::vector<PIXEL_YC> pic(64 * 48);
    for (const auto& [bytes, message] : cases) {
        quenlor::testing::write_file(dir.file("cut.y4m"), bytes);
        auto reader = VideoReader::open(input_at(dir.file("cut.y4m")));
        // The damage is in frame 3 or 4. This read is outside the try block, so an error that came
        // too early would fail the test.
        reader->read_frame(2, pic.data(), 8);
        try {
            // The error may come from has_frame or from read_frame, so both calls are inside the
            // try block.
            for (int n = 0; reader->has_frame(n); ++n) reader->read_frame(n, pic.data(), 8);
            ADD_FAILURE() << "no error for " << message;
        } catch (const HostError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("cut.y4m"), std::string::npos) << e.what();
            EXPECT_EQ(e.exit_status(), 1);
        }
    }
    // A header that is not y4m at all.
    quenlor::testing::write_file(dir.file("bad.y4m"), "YUV4MPEG2 W8 C420\n");
    // The height is missing, so opening fails before there is a frame to name.
    EXPECT_THROW(VideoReader::open(input_at(dir.file("bad.y4m"))), HostError);
}

TEST(VideoY4m, InterlaceOverrideChangesTheChromaRows) {
    ScratchDir dir;
    const int w = 4, h = 8;
    quenlor::testing::write_file(dir.file("p.y4m"),
                                 pattern_y4m("YUV4MPEG2 W4 H8 F25:1 Ip C420jpeg", w, h, 1, 1, false, 8, 1));
    InputOptions options = input_at(dir.file("p.y4m"));
    // The header says progressive; the override has to win in the reported order and in the choice
    // of chroma rows.
    options.interlace_override = FieldOrder::kBottomFirst;
    auto reader = VideoReader::open(options);
    EXPECT_EQ(reader->info().field_order, FieldOrder::kBottomFirst);
    std::vector<PIXEL_YC> pic(std::size_t(w) * h);
    reader->read_frame(0, pic.data(), w);
    // Luma row 2 is the top field's second row: chroma row 0, where progressive would take row 1.
    EXPECT_EQ(pic[2 * w].cb, chroma_to_yc(pattern_code(1, 0, 0, 0, 8), 8));
    // Luma row 1 is the bottom field's first row and takes chroma row 1, where progressive would
    // take row 0. The pattern gives 81 for row 0 and 94 for row 1, so they can't be confused.
    EXPECT_EQ(pic[1 * w].cb, chroma_to_yc(pattern_code(1, 0, 0, 1, 8), 8));

    // Mixed streams (Im): each FRAME line's Ixyz says whether its chroma is per field (z = i).
    std::string mixed = "YUV4MPEG2 W4 H8 F25:1 Im C420jpeg\n";
    for (int n = 0; n < 2; ++n) {
        mixed += n == 0 ? "FRAME Itii\n" : "FRAME Ippp\n";
        const auto planes = quenlor::testing::pattern_planes(w, h, 1, 1, false, 8, n);
        mixed.append(reinterpret_cast<const char*>(planes.data()), planes.size());
    }
    quenlor::testing::write_file(dir.file("m.y4m"), mixed);
    auto m = VideoReader::open(input_at(dir.file("m.y4m")));
    // No single order holds for the whole stream, so the stream's own is unknown and the frames
    // decide.
    EXPECT_EQ(m->info().field_order, FieldOrder::kUnknown);
    for (int n = 0; n < 2; ++n) {
        m->read_frame(n, pic.data(), w);
        // Frame 0 has chroma per field, so luma row 2 takes chroma row 0; frame 1 is progressive
        // and takes row 1.
        EXPECT_EQ(pic[2 * w].cb, chroma_to_yc(pattern_code(1, n, 0, n == 0 ? 0 : 1, 8), 8)) << "frame " << n;
    }
}

TEST(VideoY4m, MixedInterlacingKeepsEachFramesLayout) {
    // Each frame's own I parameter: field order and whether its 4:2:0 chroma is per field; the
    // short forms t, b and p stand for tii, bii and 1pp.
    ScratchDir dir;
    const int w = 4, h = 8;
    // "tip" separates the two properties: its field order is top first, yet its chroma is per
    // frame.
    const char* tags[] = {"tii", "bii", "1pp", "tip", "t", "p"};
    const bool chroma_fields[] = {true, true, false, false, true, false};
    const FieldOrder orders[] = {FieldOrder::kTopFirst,    FieldOrder::kBottomFirst, FieldOrder::kProgressive,
                                 FieldOrder::kTopFirst,    FieldOrder::kTopFirst,    FieldOrder::kProgressive};
    std::string mixed = "YUV4MPEG2 W4 H8 F25:1 Im A0:0 C420jpeg\n";
    for (int n = 0; n < 6; ++n) {
        mixed += std::string("FRAME I") + tags[n] + "\n";
        const auto planes = quenlor::testing::pattern_planes(w, h, 1, 1, false, 8, n);
        mixed.append(reinterpret_cast<const char*>(planes.data()), planes.size());
    }
    quenlor::testing::write_file(dir.file("m.y4m"), mixed);
    auto reader = VideoReader::open(input_at(dir.file("m.y4m")));
    EXPECT_TRUE(reader->info().mixed_layout);
    auto writer = VideoWriter::create(output_at(dir.file("out.y4m")), reader->info(), reader.get());
    std::vector<PIXEL_YC> pic(std::size_t(w) * h);
    for (int n = 0; n < 6; ++n) {
        reader->read_frame(n, pic.data(), w);
        // Fetched anew for each frame, as both the order and the chroma rule can change from one
        // to the next.
        const FrameLayout layout = reader->frame_layout(n);
        EXPECT_EQ(layout.chroma_fields, chroma_fields[n]) << tags[n];
        EXPECT_EQ(layout.order, orders[n]) << tags[n];
        // Luma row 2: chroma row 0 when per field, row 1 when per frame.
        EXPECT_EQ(pic[2 * w].cb, chroma_to_yc(pattern_code(1, n, 0, chroma_fields[n] ? 0 : 1, 8), 8)) << tags[n];
        writer->write_frame(pic.data(), w, reader->frame_time(n), &layout);
    }
    writer->finish();
    // The tags must come back as they were written: "t" stays "t" and isn't spelled out as "tii".
    EXPECT_EQ(quenlor::testing::read_file(dir.file("out.y4m")), mixed);
}
