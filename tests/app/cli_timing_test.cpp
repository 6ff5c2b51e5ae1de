// quenlor run on files whose frame times are not a plain constant rate from zero: dropped
// frames, variable rates, gaps, late starts and headers that claim absurd lengths. Every frame
// FFmpeg reads is filtered and keeps its time; a file cut off inside a frame is filtered up to
// its last good frame with a warning naming it, or refused with --strict.
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using namespace quenlor::testing;

// The video packets' times of a file, in seconds, in presentation order.
std::vector<double> frame_times(const fs::path& file) {
    std::istringstream lines(
        command_output("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 " + quote(file.string())));
    std::vector<double> times;
    for (double t = 0; lines >> t;) times.push_back(t);
    std::sort(times.begin(), times.end());
    return times;
}

// Sets the 32-bit length of the first stream header of an AVI file (its frame count).
void claim_avi_length(const fs::path& file, std::uint32_t frames) {
    std::string bytes = read_bytes(file);
    const auto at = bytes.find("strh");
    ASSERT_NE(at, std::string::npos);
    for (int i = 0; i < 4; ++i) bytes[at + 8 + 32 + i] = static_cast<char>((frames >> (8 * i)) & 0xff);
    write_bytes(file, bytes);
}

struct Timing {
    const char* name;
    const char* file;
    std::string make;  // ffmpeg arguments
    std::function<void(const fs::path&)> edit = nullptr;
};

void PrintTo(const Timing& c, std::ostream* os) { *os << c.name; }

const std::string kSmall = "-f lavfi -i testsrc2=size=64x48:rate=30000/1001 ";
const std::string kDv = "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 0.5 ";

const Timing kTimings[] = {
    {"DvAviWithADroppedFrame", "drop.avi",
     kDv + "-vf select='not(eq(n\\,7))' -fps_mode passthrough -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le"},
    {"VariableRateMatroska", "vfr.mkv", kSmall + "-t 1.2 -vf select='not(mod(n\\,3))' -fps_mode vfr -c:v ffv1"},
    {"Mp4WithAGap", "gap.mp4",
     kSmall + "-t 1.2 -vf select='not(between(n\\,10\\,24))' -fps_mode passthrough -c:v libx264"},
    {"MatroskaStartingLate", "late.mkv", kSmall + "-t 1 -vf setpts=PTS+2 -c:v ffv1"},
    // A phone's variable rate: times off any frame-rate grid, kept to the millisecond.
    {"MatroskaOffTheRateGrid", "offgrid.mkv",
     kSmall + "-t 0.4 -vf setpts='(N*40+mod(N\\,3)*7)/1000/TB' -fps_mode passthrough -c:v ffv1"},
    {"AviClaimingTwoToThe31Frames", "big.avi", kSmall + "-t 0.5 -c:v ffv1",
     [](const fs::path& f) { claim_avi_length(f, 0x7fffffffu); }},
    {"AviClaimingTwoToThe32Frames", "huge.avi", kSmall + "-t 0.5 -c:v ffv1",
     [](const fs::path& f) { claim_avi_length(f, 0xffffffffu); }},
};

class CliTiming : public CliTest, public ::testing::WithParamInterface<Timing> {};

TEST_P(CliTiming, EveryFrameIsFilteredAtItsTime) {
    const Timing& c = GetParam();
    ffmpeg(c.make, path(c.file));
    if (c.edit) c.edit(path(c.file));
    const std::vector<double> in = frame_times(path(c.file));
    ASSERT_FALSE(in.empty());
    const CliResult r = run_cli(dir_, "run " + arg(c.file) + " -o " + arg("out.mkv"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Each picture at its time (from the first; Matroska keeps milliseconds), so that the
    // sound stays in step.
    const std::vector<double> out = frame_times(path("out.mkv"));
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i] - out[0], in[i] - in[0], 0.0015) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Cli, CliTiming, ::testing::ValuesIn(kTimings),
                         [](const auto& info) { return std::string(info.param.name); });

// A part of the input comes out as the same frames of a whole run would: the filter's window
// still reads the frames around it. The copied sound is cut to the part.
TEST_F(CliTest, PartsAreFilteredAsInTheWholeRun) {
    ffmpeg(test_clip(64, 48, 30, true) + " -pix_fmt yuv420p -c:v ffv1 -c:a pcm_s16le", path("in.mkv"));
    constexpr std::size_t kFrame = 64 * 48 * 3 / 2;
    const CliResult whole = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg("whole.y4m") + " -q");
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string all = read_bytes(path("whole.y4m"));
    const std::size_t header = all.find('\n') + 1;
    ASSERT_EQ(parse_y4m(all, kFrame).frames, 30);
    struct Case {
        const char* args;
        int first, count;
    };
    for (const Case& c : {Case{"--start 0.33 --frames 10", 10, 10}, Case{"--start 0:00.33 --duration 0.3", 10, 9},
                          Case{"--frames 4", 0, 4}, Case{"--start 0.9", 27, 3}}) {
        fs::remove(path("part.y4m"));
        const CliResult r = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg("part.y4m") + " -q " + c.args);
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
        const std::string part = read_bytes(path("part.y4m"));
        ASSERT_EQ(parse_y4m(part, kFrame).frames, c.count) << c.args;
        EXPECT_TRUE(part.substr(header) == all.substr(header + c.first * (kFrame + 6), c.count * (kFrame + 6))) << c.args;
    }
    const CliResult r = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg("part.mkv") + " -q --start 0.33 --frames 3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(frame_times(path("part.mkv")).size(), 3u);
    // The tone is 0.2 s long: from 0.33 s on there is none; the part starts at 0.1 s for some.
    const CliResult early = run_cli(dir_, "run " + arg("in.mkv") + " -o " + arg("early.mkv") + " -q --start 0.1 --frames 3");
    ASSERT_EQ(early.status, 0) << early.err;
    std::istringstream packets(command_output(
        "ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,duration_time -of csv=p=0 " + arg("early.mkv")));
    double first_audio = -1, audio_end = 0;
    double pts = 0, duration = 0;
    char comma = 0;
    while (packets >> pts >> comma >> duration) {
        if (first_audio < 0) first_audio = pts;
        audio_end = std::max(audio_end, pts + duration);
    }
    EXPECT_NEAR(first_audio, 0, 0.03);
    EXPECT_NEAR(audio_end, 3 * 1001 / 30000.0, 0.03);
}

// Where the packets of the first stream of a kind ("v", "a") lie in a file: offset and size.
std::vector<std::pair<long long, long long>> packet_spans(const fs::path& file, const std::string& kind) {
    std::istringstream lines(command_output("ffprobe -v error -select_streams " + kind +
                                            ":0 -show_entries packet=pos,size -of csv=p=0 " + quote(file.string())));
    std::vector<std::pair<long long, long long>> spans;
    long long size = 0, pos = 0;
    char comma = 0;
    while (lines >> size >> comma >> pos) spans.emplace_back(pos, size);
    return spans;
}

// DV captures cut off the ways a recording or copy stops: inside a picture of an AVI, inside a
// sound chunk of an AVI, inside a picture of a raw .dv. The good pictures are kept with a
// warning naming the last one; --strict refuses the file.
TEST_F(CliTest, CutOffDvEndsAtItsLastGoodFrame) {
    const std::string dv = "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 0.3 "
                           "-c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2";
    ffmpeg(dv, path("dv.avi"));
    ffmpeg(dv + " -f dv", path("dv.dv"));
    const auto avi_video = packet_spans(path("dv.avi"), "v"), avi_audio = packet_spans(path("dv.avi"), "a");
    const auto raw_video = packet_spans(path("dv.dv"), "v");
    ASSERT_GE(avi_video.size(), 9u);
    ASSERT_GE(avi_audio.size(), 4u);
    ASSERT_GE(raw_video.size(), 8u);
    // Whole, they are read whole without a warning.
    for (const char* whole : {"dv.avi", "dv.dv"}) {
        const CliResult r = run_cli(dir_, "run " + arg(whole) + " -o " + arg("out.mkv") + " -q");
        ASSERT_EQ(r.status, 0) << whole << ": " << r.err;
        EXPECT_EQ(r.err, "") << whole;
        fs::remove(path("out.mkv"));
    }
    // An audio chunk after the fifth picture: the pictures before it are all there.
    const auto audio = *std::find_if(avi_audio.begin(), avi_audio.end(), [&](const auto& a) { return a.first > avi_video[4].first; });
    const int before_audio = static_cast<int>(std::count_if(avi_video.begin(), avi_video.end(),
                                                            [&](const auto& v) { return v.first < audio.first; }));
    struct Cut {
        const char* from;
        long long at;
        int frames;
    };
    for (const Cut& c : {Cut{"dv.avi", avi_video[7].first + avi_video[7].second / 2, 7},
                         Cut{"dv.avi", audio.first + audio.second / 2, before_audio},
                         Cut{"dv.dv", raw_video[6].first + raw_video[6].second / 3, 6}}) {
        const std::string name = std::string("cut") + fs::path(c.from).extension().string();
        write_bytes(path(name), read_bytes(path(c.from)).substr(0, static_cast<std::size_t>(c.at)));
        const CliResult r = run_cli(dir_, "run " + arg(name) + " -o " + arg("out.mkv") + " -q");
        ASSERT_EQ(r.status, 0) << c.from << " cut at " << c.at << ": " << r.err;
        EXPECT_EQ(probe(path("out.mkv"), "v", "nb_read_frames", "-count_frames"), std::to_string(c.frames))
            << c.from << " cut at " << c.at;
        EXPECT_NE(r.err.find("warning: " + path(name).string() + ": the data breaks off after frame " +
                             std::to_string(c.frames - 1)),
                  std::string::npos)
            << r.err;
        // The reason given is about the data, not an estimate.
        EXPECT_EQ(r.err.find("Estimating"), std::string::npos) << r.err;
        fs::remove(path("out.mkv"));
        const CliResult strict = run_cli(dir_, "run " + arg(name) + " -o " + arg("out.mkv") + " --strict");
        EXPECT_EQ(strict.status, 1) << c.from << " cut at " << c.at << ": " << strict.err;
        EXPECT_FALSE(fs::exists(path("out.mkv")));
    }
}

// When the first packet of a stream of a kind starts, in seconds.
double start_of(const fs::path& file, const std::string& kind) {
    return std::stod("0" + probe(file, kind, "start_time"));
}

// Sound that starts before the pictures (a DVD's first audio frame, a capture whose video starts
// late) is kept whole, the pictures starting as late after it as in the input.
TEST_F(CliTest, SoundBeforeTheFirstPictureIsKept) {
    ffmpeg("-itsoffset 0.5 " + kSmall + "-f lavfi -i sine=sample_rate=48000:duration=0.8 -t 0.8 -c:v ffv1 -c:a pcm_s16le",
           path("late.mkv"));
    ASSERT_NEAR(start_of(path("late.mkv"), "v") - start_of(path("late.mkv"), "a"), 0.5, 0.002);
    for (const char* out : {"out.mkv", "out.mpg"}) {
        const CliResult r = run_cli(dir_, "run " + arg("late.mkv") + " -o " + arg(out) + " -q");
        ASSERT_EQ(r.status, 0) << r.err;
        // MPEG-2's pictures sit on the frame-rate grid, the sound's distance to them rounded up.
        EXPECT_NEAR(start_of(path(out), "v") - start_of(path(out), "a"), 0.5, std::string(out) == "out.mpg" ? 0.034 : 0.002)
            << out;
        std::istringstream packets(command_output("ffprobe -v error -select_streams a:0 -show_entries packet=duration_time "
                                                  "-of csv=p=0 " + arg(out)));
        double sound = 0;
        for (double d = 0; packets >> d;) sound += d;
        EXPECT_NEAR(sound, 0.8, 0.03) << out;
    }
}

// Film on a disc with repeat-field flags ("soft telecine", made with mpeg2enc's 3:2 pulldown):
// Matroska keeps the cadence's times, y4m gets the film rate, and MPEG-2, whose encoder writes
// no such flags, shows the repeated pictures again at 29.97 frames/s, keeping length and sync.
TEST_F(CliTest, SoftTelecineKeepsItsTimesAndLength) {
    const std::string m2v = path("film.m2v").string();
    ASSERT_EQ(shell("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x64:rate=24000/1001 -frames:v 8 -pix_fmt yuv420p "
                    "-f yuv4mpegpipe - | mpeg2enc -v 0 -f 3 -b 1000 -p -o " + quote(m2v) + " 2>/dev/null"),
              0);
    ffmpeg("-fflags +genpts -i " + quote(m2v) + " -f lavfi -i sine=sample_rate=48000:duration=0.4 -c:v copy -c:a mp2 -f dvd",
           path("film.mpg"));
    // The muxer leaves the first packet without a time; the decoded frames have theirs.
    std::istringstream lines(command_output("ffprobe -v error -select_streams v:0 -show_entries "
                                            "frame=best_effort_timestamp_time -of default=nw=1:nk=1 " + arg("film.mpg")));
    std::vector<double> in;
    for (double t = 0; lines >> t;) in.push_back(t);
    ASSERT_EQ(in.size(), 7u);  // the last frame has no time ("N/A")
    ASSERT_NEAR(in[1] - in[0], 0.050, 0.001);  // three fields, then two
    const CliResult mkv = run_cli(dir_, "run " + arg("film.mpg") + " -o " + arg("out.mkv") + " -q");
    ASSERT_EQ(mkv.status, 0) << mkv.err;
    const std::vector<double> out = frame_times(path("out.mkv"));
    ASSERT_EQ(out.size(), 8u);
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i] - out[0], in[i] - in[0], 0.0015) << "frame " << i;
    EXPECT_NEAR(start_of(path("out.mkv"), "v") - start_of(path("out.mkv"), "a"),
                start_of(path("film.mpg"), "v") - start_of(path("film.mpg"), "a"), 0.002);

    const CliResult y4m = run_cli(dir_, "run " + arg("film.mpg") + " -o - -q");
    ASSERT_EQ(y4m.status, 0) << y4m.err;
    EXPECT_NE(y4m.out.substr(0, y4m.out.find('\n')).find(" F24000:1001 "), std::string::npos) << y4m.out.substr(0, 60);

    const CliResult mpg = run_cli(dir_, "run " + arg("film.mpg") + " -o " + arg("out.mpg"));
    ASSERT_EQ(mpg.status, 0) << mpg.err;
    EXPECT_NE(mpg.err.find("soft telecine"), std::string::npos) << mpg.err;
    EXPECT_EQ(probe(path("out.mpg"), "v", "r_frame_rate"), "30000/1001");
    // Eight film pictures are ten displayed frames.
    const std::vector<double> shown = frame_times(path("out.mpg"));
    EXPECT_EQ(shown.size(), 10u);
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_NEAR(shown[i] - shown[i - 1], 1001 / 30000.0, 0.0001) << i;
}

// y4m holds no frame times: the run says so when the input's times have gaps.
TEST_F(CliTest, Y4mOutputSaysWhenFrameTimesAreLost) {
    ffmpeg(kSmall + "-t 0.5 -vf select='not(eq(n\\,7))' -fps_mode passthrough -c:v ffv1", path("gap.mkv"));
    const CliResult r = run_cli(dir_, "run " + arg("gap.mkv") + " -o " + arg("out.y4m"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(path("out.y4m").string() + " keeps no frame times"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 gap "), std::string::npos) << r.err;
    const CliResult plain = run_cli(dir_, "run " + arg("out.y4m") + " -o " + arg("again.y4m"));
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("frame times"), std::string::npos) << plain.err;
}

// A file cut off inside a frame: filtered up to the frame before, with a warning even under -q;
// --strict refuses it and leaves nothing behind.
TEST_F(CliTest, CutOffFileEndsAtItsLastGoodFrame) {
    ffmpeg(kSmall + "-t 1 -c:v ffv1", path("full.mkv"));
    const std::string bytes = read_bytes(path("full.mkv"));
    write_bytes(path("cut.mkv"), bytes.substr(0, bytes.size() / 2));
    fs::remove(path("full.mkv"));
    const CliResult r = run_cli(dir_, "run " + arg("cut.mkv") + " -o " + arg("out.mkv") + " -q");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto frames = frame_times(path("out.mkv")).size();
    EXPECT_GT(frames, 5u);
    EXPECT_NE(r.err.find("warning: " + path("cut.mkv").string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("frame " + std::to_string(frames - 1)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[matroska"), std::string::npos) << r.err;
    // --verbose shows what FFmpeg said itself.
    const CliResult verbose = run_cli(dir_, "run " + arg("cut.mkv") + " -o " + arg("v.mkv") + " -q --verbose");
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_NE(verbose.err.find("] File ended prematurely"), std::string::npos) << verbose.err;
    fs::remove(path("out.mkv"));
    fs::remove(path("v.mkv"));
    const CliResult strict = run_cli(dir_, "run " + arg("cut.mkv") + " -o " + arg("out.mkv") + " --strict");
    EXPECT_EQ(strict.status, 1) << strict.err;
    EXPECT_NE(strict.err.find("breaks off after frame"), std::string::npos) << strict.err;
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"cut.mkv"});
}

}  // namespace
