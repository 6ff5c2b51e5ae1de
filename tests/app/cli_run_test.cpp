// quenlor run end to end: every input path (container, y4m pipe, raw yc file and pipe) gives a
// video of the input's size and length, audio is copied unchanged, existing output needs -y.
#include <string>

#include "cli_support.h"

namespace {

using namespace quenlor::testing;

constexpr int kW = 64, kH = 48, kFrames = 8;
constexpr std::size_t kY4mFrame = kW * kH * 3 / 2;  // 4:2:0, 8 bits
constexpr std::size_t kYcFrame = kW * kH * 6;       // PIXEL_YC

// Raw PIXEL_YC frames: a ramp in luma and chroma, different in every frame.
std::string yc_frames(int frames) {
    std::string bytes;
    for (int n = 0; n < frames; ++n)
        for (int i = 0; i < kW * kH; ++i) {
            const std::int16_t v[3] = {static_cast<std::int16_t>((i * 7 + n * 90) % 4097),
                                       static_cast<std::int16_t>((i * 3 + n * 40) % 4097 - 2048),
                                       static_cast<std::int16_t>(2048 - (i * 5 + n * 60) % 4097)};
            bytes.append(reinterpret_cast<const char*>(v), sizeof v);
        }
    return bytes;
}

class CliRun : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ffmpeg(test_clip(kW, kH, kFrames) + " -pix_fmt yuv420p -f yuv4mpegpipe", path("in.y4m"));
    }
};

TEST_F(CliRun, ContainerToContainerKeepsSizeFramesAndAudio) {
    ffmpeg(test_clip(kW, kH, kFrames, true) + " -pix_fmt yuv420p -c:v ffv1 -c:a flac", path("in.mkv"));
    const CliResult r = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg("out.mkv"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe(path("out.mkv"), "v", "width,height"), "64,48");
    EXPECT_EQ(probe(path("out.mkv"), "v", "nb_read_frames", "-count_frames"), std::to_string(kFrames));
    // Lossless by default in Matroska.
    EXPECT_EQ(probe(path("out.mkv"), "v", "codec_name"), "ffv1");
    const std::string audio = stream_md5(path("in.mkv"), "0:a");
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(stream_md5(path("out.mkv"), "0:a"), audio);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"in.y4m", "in.mkv", "out.mkv"}));
}

// MP4 takes no FLAC: with --audio-codec copy the run writes the video, leaves the audio out and
// says so once, naming the output as given.
TEST_F(CliRun, AudioTheOutputCannotHoldIsLeftOutWithANotice) {
    ffmpeg(test_clip(kW, kH, kFrames, true) + " -pix_fmt yuv420p -c:v ffv1 -c:a flac", path("in.mkv"));
    const CliResult r = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg("out.mp4") + " --audio-codec copy");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string notice = path("out.mp4").string() + ": audio stream 1 (flac) is not copied";
    const auto at = r.err.find(notice);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(notice, at + 1), std::string::npos) << r.err;
    EXPECT_EQ(probe(path("out.mp4"), "v", "nb_read_frames", "-count_frames"), std::to_string(kFrames));
    EXPECT_EQ(probe(path("out.mp4"), "a", "codec_name"), "");
}

// Audio the container can't hold as it is (PCM in MP4, as from DV) is encoded with the
// container's own codec by default, or with the one asked for, and keeps its length.
TEST_F(CliRun, AudioIsEncodedWhereItCannotBeCopied) {
    ffmpeg(test_clip(kW, kH, kFrames, true) + " -pix_fmt yuv420p -c:v ffv1 -c:a pcm_s16le", path("in.mkv"));
    struct Case {
        const char* out;
        const char* extra;
        const char* codec;
    };
    for (const Case& c : {Case{"out.mp4", "", "aac"}, Case{"out.mkv", "--audio-codec flac", "flac"},
                          Case{"copied.mkv", "", "pcm_s16le"}}) {
        const CliResult r = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg(c.out) + " " + c.extra);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(probe(path(c.out), "a", "codec_name"), c.codec) << c.out;
        const bool told = r.err.find("audio stream 1 (pcm_s16le) is encoded with aac") != std::string::npos;
        EXPECT_EQ(told, std::string(c.out) == "out.mp4") << r.err;
        // Sample counts from the packets: encoders add their priming and padding.
        const std::string total =
            command_output("ffprobe -v error -select_streams a:0 -show_entries packet=duration_time -of csv=p=0 " +
                           quote(path(c.out).string()) + " | awk '{s+=$1} END {print s}'");
        EXPECT_NEAR(std::atof(total.c_str()), 0.2, 0.03) << c.out;
    }
    const CliResult bad = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg("bad.mkv") + " --audio-codec nosuch");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("unknown audio encoder 'nosuch'"), std::string::npos) << bad.err;
    const CliResult refused = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg("bad.mp4") + " --audio-codec pcm_s16le");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("can't hold pcm_s16le"), std::string::npos) << refused.err;
}

TEST_F(CliRun, CodecAndCodecOptionsReachTheEncoder) {
    const CliResult r = run_cli(dir_, "run " + arg("in.y4m") + " -o " + arg("out.avi") +
                                          " --codec ffvhuff --codec-opt context=1 --pix-fmt yuv422p");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe(path("out.avi"), "v", "codec_name,pix_fmt"), "ffvhuff,yuv422p");
    const CliResult bad = run_cli(dir_, "run " + arg("in.y4m") + " -o " + arg("bad.mkv") + " --codec-opt nosuchoption=1");
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("nosuchoption"), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(path("bad.mkv")));
}

struct InputPath {
    const char* name;
    const char* input;  // file in the scratch folder: in.y4m or in.yc
    bool from_stdin;    // given as "-" with the file on standard input
    const char* input_args;
    bool to_stdout;
    const char* output_args;
    bool yc_output;
};

void PrintTo(const InputPath& c, std::ostream* os) { *os << c.name; }

class CliInputPaths : public CliRun, public ::testing::WithParamInterface<InputPath> {};

TEST_P(CliInputPaths, OutputHasTheInputsSizeAndLength) {
    const InputPath& c = GetParam();
    write_bytes(path("in.yc"), yc_frames(kFrames));
    const std::string out_name = c.yc_output ? "out.yc" : "out.y4m";
    const std::string args = "run " + (c.from_stdin ? std::string("-") : arg(c.input)) + " " + c.input_args + " -o " +
                             (c.to_stdout ? std::string("-") : arg(out_name)) + " " + c.output_args;
    const CliResult r = run_cli(dir_, args, c.from_stdin ? path(c.input).string() : "");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = c.to_stdout ? r.out : read_bytes(path(out_name));
    if (c.yc_output) {
        EXPECT_EQ(bytes.size(), kYcFrame * kFrames);
    } else {
        const Y4m y = parse_y4m(bytes, kY4mFrame);
        EXPECT_EQ(y.header.rfind("YUV4MPEG2 W64 H48 F30000:1001 ", 0), 0u) << y.header;
        EXPECT_EQ(y.frames, kFrames);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliInputPaths,
    ::testing::Values(InputPath{"Y4mFileToYcFile", "in.y4m", false, "", false, "", true},
                      InputPath{"Y4mPipeToY4mPipe", "in.y4m", true, "", true, "", false},
                      InputPath{"YcFileToY4mFile", "in.yc", false, "--format yc --width 64 --height 48", false,
                                "--pix-fmt yuv420p", false},
                      InputPath{"YcPipeToYcPipe", "in.yc", true, "--format yc --width 64 --height 48", true,
                                "--output-format yc", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliRun, FieldOrderIsKeptOrOverridden) {
    const CliResult kept = run_cli(dir_, "run - -o -", path("in.y4m").string());
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(parse_y4m(kept.out, kY4mFrame).header.find(" It"), std::string::npos);
    const CliResult bff = run_cli(dir_, "run - -o - --interlace bff", path("in.y4m").string());
    ASSERT_EQ(bff.status, 0) << bff.err;
    EXPECT_NE(parse_y4m(bff.out, kY4mFrame).header.find(" Ib"), std::string::npos);
    const CliResult p = run_cli(dir_, "run - -o - --interlace progressive", path("in.y4m").string());
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_NE(parse_y4m(p.out, kY4mFrame).header.find(" Ip"), std::string::npos);
}

// A y4m stream that mixes layouts (Im) keeps each frame's own I parameter.
TEST_F(CliRun, MixedInterlacingKeepsEachFramesTag) {
    const std::string clip = read_bytes(path("in.y4m"));
    const char* tags[] = {"tii", "1pp", "bii", "tip"};
    std::string mixed = "YUV4MPEG2 W64 H48 F30000:1001 Im A1:1 C420jpeg\n";
    for (std::size_t at = clip.find('\n') + 1, n = 0; at < clip.size(); ++n) {
        at = clip.find('\n', at) + 1;
        mixed += "FRAME I" + std::string(tags[n % 4]) + "\n" + clip.substr(at, kY4mFrame);
        at += kY4mFrame;
    }
    write_bytes(path("mixed.y4m"), mixed);
    const CliResult r = run_cli(dir_, "run - -o -", path("mixed.y4m").string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(parse_y4m(r.out, kY4mFrame).header.find(" Im"), std::string::npos);
    std::size_t at = r.out.find('\n') + 1;
    for (int n = 0; n < kFrames; ++n) {
        const std::size_t eol = r.out.find('\n', at);
        ASSERT_NE(eol, std::string::npos);
        EXPECT_EQ(r.out.substr(at, eol - at), "FRAME I" + std::string(tags[n % 4])) << "frame " << n;
        at = eol + 1 + kY4mFrame;
    }
}

// ffmpeg stores top-field-first frames in Matroska as "TB"; they stay top field first.
TEST_F(CliRun, TopFieldFirstMatroskaFromFfmpegStaysTopFieldFirst) {
    ffmpeg(test_clip(kW, kH, kFrames) + " -pix_fmt yuv420p -c:v ffv1", path("in.mkv"));
    ASSERT_EQ(probe(path("in.mkv"), "v", "field_order"), "tb");
    const CliResult r = run_cli(dir_, "run " + quote(path("in.mkv").string()) + " -o -");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(parse_y4m(r.out, kY4mFrame).header.find(" It"), std::string::npos);
}

// H.264 in MP4 that is bottom field first, as libx264 writes it when told nothing of the field
// order (here: x264 options of the user's): FFmpeg's stream header says "tt", every decoded
// frame says bottom first, and the frames win. Told, libx264 gets the header right too.
TEST_F(CliRun, FieldOrderFollowsTheDecodedFrames) {
    ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=30000/1001 -frames:v 6 -vf setfield=bff -c:v ffv1", path("bff.mkv"));
    ASSERT_EQ(run_cli(dir_, "run " + arg("bff.mkv") + " -o " + arg("told.mp4") + " --codec libx264 -q").status, 0);
    EXPECT_EQ(probe(path("told.mp4"), "v", "field_order"), "bb");
    ASSERT_EQ(run_cli(dir_, "run " + arg("bff.mkv") + " -o " + arg("bff.mp4") +
                                " --codec libx264 --codec-opt x264-params=keyint=30 -q")
                  .status,
              0);
    const bool header_wrong = probe(path("bff.mp4"), "v", "field_order") == "tt";
    const CliResult r = run_cli(dir_, "run " + arg("bff.mp4") + " -o -");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(parse_y4m(r.out, kY4mFrame).header.find(" Ib"), std::string::npos) << parse_y4m(r.out, kY4mFrame).header;
    if (header_wrong) {
        EXPECT_NE(r.err.find("header says tff but the frames say bff"), std::string::npos) << r.err;
    }
}

// Lossless wherever the container takes it, MPEG-2 (interlaced as the input) for DVD-style
// program streams, the container's own encoder otherwise.
TEST_F(CliRun, DefaultEncoderFollowsTheContainer) {
    ffmpeg(test_clip(kW, kH, kFrames) + " -pix_fmt yuv422p -c:v ffv1", path("in.mkv"));
    struct Case {
        const char* out;
        const char* extra;
        const char* codec;
    };
    for (const Case& c : {Case{"out.mpg", "", "mpeg2video"}, Case{"out.vob", "", "mpeg2video"},
                          Case{"out.mov", "", "ffv1"}, Case{"chosen.mov", "--codec ffv1", "ffv1"},
                          Case{"out.mp4", "", "h264"}}) {
        const CliResult r = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg(c.out) + " " + c.extra);
        ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
        EXPECT_EQ(probe(path(c.out), "v", "codec_name"), c.codec) << c.out;
        if (std::string(c.codec) == "mpeg2video") {
            // What DVD players take: interlaced as the input, 4:2:0.
            EXPECT_EQ(probe(path(c.out), "v", "field_order,pix_fmt"), "yuv420p,tt") << c.out;
        }
        const bool lossy_told = r.err.find("can't hold the lossless") != std::string::npos;
        EXPECT_EQ(lossy_told, std::string(c.codec) == "h264") << r.err;
    }
}

// An encoder that refuses the input gives its own reason: exit 1 for the default encoder, 2 when
// the user chose it.
TEST_F(CliRun, EncoderRefusalsGiveTheEncodersReason) {
    ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=7 -frames:v 3 -pix_fmt yuv420p -f yuv4mpegpipe", path("slow.y4m"));
    const CliResult by_default = run_cli(dir_, "run " + arg("slow.y4m") + " -o " + arg("out.mpg"));
    EXPECT_EQ(by_default.status, 1) << by_default.err;
    EXPECT_NE(by_default.err.find("does not support 7/1 fps"), std::string::npos) << by_default.err;
    const CliResult chosen = run_cli(dir_, "run " + arg("slow.y4m") + " -o " + arg("out.mkv") + " --codec mpeg2video");
    EXPECT_EQ(chosen.status, 2) << chosen.err;
    EXPECT_NE(chosen.err.find("does not support 7/1 fps"), std::string::npos) << chosen.err;
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"in.y4m", "slow.y4m"}));
}

TEST_F(CliRun, ChaptersAndContainerTagsAreCopied) {
    write_bytes(path("meta.txt"), ";FFMETADATA1\ntitle=Holiday\nartist=Aunt\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\n"
                                  "END=100\ntitle=Start\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=100\nEND=267\ntitle=Later\n");
    ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=30000/1001 -i " + arg("meta.txt") +
               " -map 0 -map_metadata 1 -map_chapters 1 -frames:v 8 -c:v ffv1",
           path("in.mkv"));
    for (const char* out : {"out.mkv", "out.mp4"}) {
        const CliResult r = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg(out) + " -q");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string listing = command_output(
            "ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags=title:format_tags=title,artist "
            "-of compact " + arg(out));
        EXPECT_NE(listing.find("chapter|start_time=0.000000|end_time=0.100000|tag:title=Start"), std::string::npos) << listing;
        EXPECT_NE(listing.find("chapter|start_time=0.100000|end_time=0.267000|tag:title=Later"), std::string::npos) << listing;
        EXPECT_NE(listing.find("tag:title=Holiday"), std::string::npos) << listing;
        EXPECT_TRUE(listing.find("tag:artist=Aunt") != std::string::npos || listing.find("tag:ARTIST=Aunt") != std::string::npos)
            << listing;
    }
    // A part keeps the chapters it overlaps, cut to it; --frames 1 leaves out the second one.
    const CliResult part = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg("part.mkv") + " -q --start 0.05 --frames 2");
    ASSERT_EQ(part.status, 0) << part.err;
    const std::string chapters = command_output(
        "ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags=title -of compact " + arg("part.mkv"));
    // From frame 2 (0.067 s) for two frames (to 0.133 s): the end of one chapter and the start of
    // the next.
    EXPECT_EQ(chapters, "chapter|start_time=0.000000|end_time=0.033000|tag:title=Start\n"
                        "chapter|start_time=0.033000|end_time=0.066733|tag:title=Later\n")
        << chapters;
    const CliResult one = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg("one.mkv") + " -q --frames 1");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(command_output("ffprobe -v error -show_entries chapter_tags=title -of csv=p=0 " + arg("one.mkv")), "Start\n");
    // y4m holds none of it, and says so.
    const CliResult y4m = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg("out.y4m"));
    ASSERT_EQ(y4m.status, 0) << y4m.err;
    EXPECT_NE(y4m.err.find("y4m holds video only; not copied: chapters"), std::string::npos) << y4m.err;
}

// Players read the colour tags to pick the matrix: they are copied, whatever the encoder.
TEST_F(CliRun, ColourTagsAreCopied) {
    ffmpeg(test_clip(kW, kH, kFrames) +
               " -pix_fmt yuv420p -c:v ffv1 -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv",
           path("hd.mkv"));
    const std::string tags = "color_range,color_space,color_transfer,color_primaries";
    ASSERT_EQ(probe(path("hd.mkv"), "v", tags), "tv,bt709,bt709,bt709");
    for (const char* out : {"out.mkv", "out.mp4", "out.mov"}) {
        const CliResult r = run_cli(dir_, "run " + arg("hd.mkv") + " -o " + arg(out) + " -q");
        ASSERT_EQ(r.status, 0) << r.err;
        // QuickTime keeps no range for FFV1, which does not code it either.
        const std::string expected = std::string(out) == "out.mov" ? "unknown,bt709,bt709,bt709" : "tv,bt709,bt709,bt709";
        EXPECT_EQ(probe(path(out), "v", tags), expected) << out;
    }
}

TEST_F(CliRun, ExistingOutputIsKeptWithoutYAndReplacedWithIt) {
    write_bytes(path("out.y4m"), "keep me");
    const CliResult refused = run_cli(dir_, "run " + arg("in.y4m") + " -o " + arg("out.y4m"));
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("-y"), std::string::npos) << refused.err;
    EXPECT_EQ(read_bytes(path("out.y4m")), "keep me");
    const CliResult replaced = run_cli(dir_, "run " + arg("in.y4m") + " -o " + arg("out.y4m") + " -y");
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(parse_y4m(read_bytes(path("out.y4m")), kY4mFrame).frames, kFrames);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"in.y4m", "out.y4m"}));
}

TEST_F(CliRun, LogNamesInputPlugInAndValuesAppliedUnlessQuiet) {
    const CliResult r = run_cli(dir_, "run " + arg("in.y4m") + " -o " + arg("out.y4m") +
                                          " --preset light --set 1=12 --set γCbCr=-10 --check アニメ --check 4");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* expected : {"64x48", "8 frames", "quenlor.auf", "Frame=2 KTLY=12 KTLC=6", "γCbCr=-10",
                                 "アニメ=on", "リンギング低減=on", "色むら低減=off", "8 frames in"})
        EXPECT_NE(r.err.find(expected), std::string::npos) << expected << " not in:\n" << r.err;
    // Not a terminal: no progress line.
    EXPECT_EQ(r.err.find("ETA"), std::string::npos);
    const CliResult quiet = run_cli(dir_, "run " + arg("in.y4m") + " -o " + arg("quiet.y4m") + " -q");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// Matroska written to a pipe declares no length; FFmpeg's guess (here from the longer audio) is
// shown as one.
TEST_F(CliRun, GuessedFrameCountIsShownAsAGuess) {
    const std::string clip = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=25:duration=0.32 -f lavfi -i "
                             "sine=sample_rate=48000:duration=1 -c:v ffv1 -c:a pcm_s16le -f matroska - > " +
                             arg("piped.mkv");
    ASSERT_EQ(shell(clip), 0) << clip;
    const CliResult r = run_cli(dir_, "run " + arg("piped.mkv") + " -o " + arg("out.mkv"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto at = r.err.find(": 64x48, ~");
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" frames, ", at), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("8 frames in"), std::string::npos) << r.err;

    ffmpeg(test_clip(kW, kH, kFrames) + " -c:v ffv1", path("in.mkv"));
    const CliResult exact = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg("out.y4m"));
    ASSERT_EQ(exact.status, 0) << exact.err;
    EXPECT_NE(exact.err.find(": 64x48, 8 frames, "), std::string::npos) << exact.err;
}

// The input line shows the frame rate the run uses, after --rate.
TEST_F(CliRun, InputLineShowsTheRateInEffect) {
    write_bytes(path("in.yc"), yc_frames(2));
    const CliResult r = run_cli(dir_, "run " + arg("in.yc") + " --format yc --width 64 --height 48 --rate 25 -o " +
                                          arg("out.y4m"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(", 25.000 fps, "), std::string::npos) << r.err;
}

// QUENLOR_CPU values that change or miss what the user meant are pointed out, even with -q.
TEST_F(CliRun, ProcessorOverridesAreWarnedAbout) {
    struct Case {
        const char* env;
        const char* warning;  // "" for none
    };
    for (const Case& c :
         {Case{"QUENLOR_CPU=none", "QUENLOR_CPU=none leaves the filter without kernels"},
          Case{"QUENLOR_CPU=sse,none", "QUENLOR_CPU=sse,none leaves the filter without kernels"},
          Case{"QUENLOR_CPU=SSE2", "QUENLOR_CPU=SSE2: \"SSE2\" is not a known value"},
          Case{"QUENLOR_CPU=sse,avx3", "QUENLOR_CPU=sse,avx3: \"avx3\" is not a known value"},
          Case{"QUENLOR_CPU=sse", ""}, Case{"QUENLOR_CPU=sse3", ""}, Case{"QUENLOR_CPU=avx512", ""},
          Case{"QUENLOR_CPU=sse,portable", ""},
          // Blanks, empty words and case, as the plug-in reads them.
          Case{"'QUENLOR_CPU=avx2, '", ""}, Case{"'QUENLOR_CPU= SSE ,portable'", ""}, Case{"QUENLOR_CPU=,,Avx512,,", ""},
          Case{"'QUENLOR_CPU=sse3, avx3'", "QUENLOR_CPU=sse3, avx3: \"avx3\" is not a known value"},
          Case{"'QUENLOR_CPU=sse, NONE'", "QUENLOR_CPU=sse, NONE leaves the filter without kernels"}}) {
        const CliResult r = run_cli(dir_, "run - -o - -q", path("in.y4m").string(), c.env);
        ASSERT_EQ(r.status, 0) << c.env << ": " << r.err;
        if (*c.warning == 0) {
            EXPECT_EQ(r.err, "") << c.env;
        } else {
            EXPECT_NE(r.err.find(std::string("warning: ") + c.warning), std::string::npos) << c.env << ": " << r.err;
        }
    }
}

// Settings reach the plug-in the same way whether named, indexed or from a preset.
TEST_F(CliRun, SettingsReachThePlugIn) {
    auto output = [&](const std::string& settings) {
        const CliResult r = run_cli(dir_, "run - -o - -q " + settings, path("in.y4m").string());
        EXPECT_EQ(r.status, 0) << settings << ": " << r.err;
        return r.out;
    };
    const std::string defaults = output("");
    const std::string by_name = output("--set GainY=50");
    EXPECT_NE(by_name, defaults);
    EXPECT_EQ(output("--set 3=50"), by_name);
    EXPECT_EQ(output("--preset strong"), output("--set Frame=4 --set KTLY=16 --set 2=16"));
    EXPECT_EQ(output("--preset medium"), defaults);
}

}  // namespace

namespace {

// Archives check their files' fixity: two runs of the same input and settings give the same
// bytes, in every container (Matroska's stream IDs and checksums, the encoders' version tags).
TEST_F(CliRun, TheSameRunGivesTheSameBytes) {
    ffmpeg(test_clip(kW, kH, 4, true) + " -pix_fmt yuv420p -c:v ffv1 -c:a pcm_s16le", path("in.mkv"));
    for (const char* out : {"out.mkv", "out.mp4", "out.avi"}) {
        const std::string ext = fs::path(out).extension().string();
        for (const char* run : {"a", "b"}) {
            const CliResult r = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg(run + ext) + " -q");
            ASSERT_EQ(r.status, 0) << out << ": " << r.err;
        }
        EXPECT_TRUE(read_bytes(path("a" + ext)) == read_bytes(path("b" + ext))) << out;
    }
}

}  // namespace

namespace {

// .vob and .mpg of DVD-sized pictures are DVD video that authoring takes (dvdauthor finds its
// VOBUs): the dvd muxer, MPEG-2 within DVD's rate, AC-3 sound at 48 kHz, a DVD aspect. Other
// sizes are plain MPEG-2, and the run says why.
TEST_F(CliRun, DvdSizedMpegIsDvdVideo) {
    ffmpeg("-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=44100 -t 0.2 "
           "-vf setfield=tff -c:v ffv1 -c:a pcm_s16le",
           path("tape.mkv"));
    for (const char* out : {"clean.vob", "clean.mpg"}) {
        const CliResult r = run_cli(dir_, "run " + arg("tape.mkv") + " -o " + arg(out));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("not DVD video"), std::string::npos) << r.err;
        EXPECT_EQ(probe(path(out), "a", "codec_name,sample_rate"), "ac3,48000") << out;
        EXPECT_EQ(probe(path(out), "v", "display_aspect_ratio"), "4:3") << out;
        const std::string authored = command_output("dvdauthor -o " + arg(std::string(out) + ".dvd") + " -t " + arg(out) +
                                                    " 2>&1 && echo AUTHORED");
        EXPECT_NE(authored.find("AUTHORED"), std::string::npos) << authored;
        EXPECT_EQ(authored.find("ERR:"), std::string::npos) << authored;
        EXPECT_EQ(authored.find("aspect"), std::string::npos) << authored;
        fs::remove_all(path(std::string(out) + ".dvd"));
    }
    // The video's peak rate and buffer within DVD's 9.8 Mbit/s and 224 KiB, as its headers say.
    const std::string cpb = command_output("ffprobe -v error -select_streams v -show_entries stream_side_data=max_bitrate,"
                                           "buffer_size -of compact=p=0 " + arg("clean.vob"));
    EXPECT_NE(cpb.find("max_bitrate=9000000|buffer_size=1835008"), std::string::npos) << cpb;
    const CliResult small = run_cli(dir_, "run " + arg("in.y4m") + " -o " + arg("small.vob"));
    ASSERT_EQ(small.status, 0) << small.err;
    EXPECT_NE(small.err.find("not DVD video (64x48 at 29.970 frames/s"), std::string::npos) << small.err;
}

// Text subtitles: dropped with a notice where the container holds DVD bitmaps only, converted
// to mov_text for MP4 and QuickTime, copied into Matroska.
TEST_F(CliRun, TextSubtitlesGoWhereTheContainerCanHoldThem) {
    write_bytes(path("s.srt"), "1\n00:00:00,050 --> 00:00:00,200\nHello\n\n");
    ffmpeg("-i " + arg("s.srt") + " " + test_clip(kW, kH, kFrames) + " -map 1:v -map 0:s -pix_fmt yuv420p -c:v ffv1 -c:s srt",
           path("in.mkv"));
    struct Case {
        const char* out;
        const char* subtitles;  // the codec written, "" for none
        const char* notice;
    };
    for (const Case& c : {Case{"out.mpg", "", "holds bitmap (DVD) subtitles only"}, Case{"out.vob", "", "holds bitmap (DVD) subtitles only"},
                          Case{"out.mp4", "mov_text", "converted to mov_text"}, Case{"out.mov", "mov_text", "converted to mov_text"},
                          Case{"out.mkv", "subrip", ""}}) {
        const CliResult r = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg(c.out));
        ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
        EXPECT_EQ(probe(path(c.out), "s", "codec_name"), c.subtitles) << c.out;
        if (*c.notice) {
            EXPECT_NE(r.err.find(c.notice), std::string::npos) << r.err;
        }
        if (*c.subtitles) {
            const std::string text = command_output("ffmpeg -nostdin -v error -i " + arg(c.out) + " -map 0:s -f srt -");
            EXPECT_NE(text.find("00:00:00,050 --> 00:00:00,200\nHello"), std::string::npos) << c.out << ": " << text;
        }
    }
}

}  // namespace

namespace {

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// AVI states no field order: the run says once that it takes such input as progressive and
// which option says otherwise, and shows the choice on the input line.
TEST_F(CliRun, UnknownFieldOrderIsSaidOnce) {
    ffmpeg(test_clip(kW, kH, 4) + " -pix_fmt yuv420p -c:v ffv1", path("capture.avi"));
    ASSERT_EQ(probe(path("capture.avi"), "v", "field_order"), "unknown");
    const CliResult r = run_cli(dir_, "run " + arg("capture.avi") + " -o " + arg("out.mpg"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("field order unknown (taken as progressive)"), std::string::npos) << r.err;
    EXPECT_EQ(count_of(r.err, "does not say whether it is interlaced"), 1u) << r.err;
    EXPECT_NE(r.err.find("--interlace tff or --interlace bff"), std::string::npos) << r.err;
    const CliResult told = run_cli(dir_, "run " + arg("capture.avi") + " -o " + arg("told.mpg") + " --interlace bff");
    ASSERT_EQ(told.status, 0) << told.err;
    EXPECT_EQ(told.err.find("interlaced"), std::string::npos) << told.err;
    EXPECT_EQ(probe(path("told.mpg"), "v", "field_order"), "bb");
}

// With the 4:1:1 interpolation on, the output keeps the 4:2:2 it makes unless told otherwise.
TEST_F(CliRun, Interpolated411StaysAt422) {
    ffmpeg(test_clip(kW, kH, 4) + " -pix_fmt yuv411p -c:v ffv1", path("dv.mkv"));
    struct Case {
        const char* args;
        const char* pix_fmt;
    };
    for (const Case& c : {Case{"--preset dv411", "yuv422p"}, Case{"--preset dv411 --pix-fmt yuv411p", "yuv411p"},
                          Case{"", "yuv411p"}}) {
        fs::remove(path("out.mkv"));
        const CliResult r = run_cli(dir_, "run " + arg("dv.mkv") + " -o " + arg("out.mkv") + " " + c.args);
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_EQ(probe(path("out.mkv"), "v", "pix_fmt"), c.pix_fmt) << c.args;
        EXPECT_EQ(r.err.find("the output is 4:2:2") != std::string::npos, std::string(c.pix_fmt) == "yuv422p") << r.err;
    }
}

// MJPEG takes interlaced and limited-range pictures (made full range, as MJPEG is); MP4's
// H.264 of 4:2:2 pictures says how to get a file players take.
TEST_F(CliRun, MjpegAndPlayerFriendlyHints) {
    ffmpeg(test_clip(kW, kH, 4) + " -pix_fmt yuv422p -c:v ffv1", path("tff.mkv"));
    ffmpeg(test_clip(kW, kH, 4) + " -c:v mjpeg", path("mjpeg.avi"));
    for (const char* in : {"tff.mkv", "mjpeg.avi"}) {
        const std::string out = std::string(in) + ".out.avi";
        const CliResult r = run_cli(dir_, "run " + arg(in) + " -o " + arg(out) + " --codec mjpeg");
        ASSERT_EQ(r.status, 0) << in << ": " << r.err;
        EXPECT_EQ(probe(path(out), "v", "pix_fmt"), std::string(in) == "tff.mkv" ? "yuvj422p" : "yuvj420p") << in;
        EXPECT_NE(r.err.find("MJPEG pictures are full range"), std::string::npos) << r.err;
    }
    const CliResult mp4 = run_cli(dir_, "run " + arg("tff.mkv") + " -o " + arg("out.mp4"));
    ASSERT_EQ(mp4.status, 0) << mp4.err;
    EXPECT_NE(mp4.err.find("--pix-fmt yuv420p gives a file they play"), std::string::npos) << mp4.err;
    const CliResult plain = run_cli(dir_, "run " + arg("in.y4m") + " -o " + arg("plain.mp4"));
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("--pix-fmt yuv420p"), std::string::npos) << plain.err;
}

// AVI and MPEG program streams hold no chapters and no stream languages, AVI with FFV1 no colour
// tags and no field order: one notice for each loss, none where nothing is lost.
TEST_F(CliRun, WhatTheContainerDropsIsSaid) {
    write_bytes(path("meta.txt"), ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=100\ntitle=A\n");
    ffmpeg("-i " + arg("meta.txt") + " " + test_clip(kW, kH, 4, true) +
               " -map 1 -map 2 -map_chapters 0 -metadata:s:a:0 language=ger -pix_fmt yuv420p -c:v ffv1 "
               "-color_primaries bt709 -color_trc bt709 -colorspace bt709 -c:a pcm_s16le",
           path("in.mkv"));
    struct Case {
        const char* out;
        bool colour;  // lost with the field order
    };
    for (const Case& c : {Case{"out.avi", true}, Case{"out.mpg", false}}) {
        const CliResult r = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg(c.out));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count_of(r.err, "holds no chapters"), 1u) << r.err;
        EXPECT_EQ(count_of(r.err, "holds no stream languages: not kept: ger"), 1u) << r.err;
        EXPECT_EQ(count_of(r.err, "keeps no record of the colour tags (bt709, ...) and the field order (tff)"),
                  c.colour ? 1u : 0u)
            << r.err;
    }
    const CliResult mkv = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg("out.mkv"));
    ASSERT_EQ(mkv.status, 0) << mkv.err;
    EXPECT_EQ(mkv.err.find("holds no"), std::string::npos) << mkv.err;
    EXPECT_EQ(mkv.err.find("keeps no"), std::string::npos) << mkv.err;
}

// A frame count FFmpeg only guesses (MPEG program streams: from the bit rate) is shown as a
// guess and gives way to the real length once the end of the data is in sight: the progress
// line ends at 100 %.
TEST_F(CliRun, GuessedFrameCountIsCorrectedAsFramesAreRead) {
    ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=30000/1001 -frames:v 30 -c:v mpeg2video -f vob", path("in.mpg"));
    // The progress line is drawn on a terminal only: script(1) gives the run one.
    const std::string log = command_output("script -qec " + quote(quote(QUENLOR_CLI_PATH) + " run " + arg("in.mpg") + " -o " +
                                                                  arg("out.mkv") + " -j 1") +
                                           " /dev/null");
    ASSERT_NE(log.find("frames, 29.970 fps"), std::string::npos) << log;
    EXPECT_EQ(log.find(", 30 frames"), std::string::npos) << "the guess is right; the test needs another input: " << log;
    EXPECT_NE(log.find("frame 30/30 (100%)"), std::string::npos) << log;
}

}  // namespace
