// VideoWriter: PIXEL_YC pictures to one of three sinks (y4m, raw yc, an FFmpeg encoder and
// muxer), chosen from the options and the name; the frame times checked against the rate.
#include <algorithm>
#include <cctype>

#include "video/container_sink.h"
#include "video/ffmpeg_util.h"
#include "video/frame_sink.h"
#include "video/video_io.h"
#include "video/y4m_sink.h"
#include "video/yc_sink.h"

namespace quenlor::app {

namespace {

// "y4m" or "yc" for a name ending in .y4m or .yc in any case, else "".
std::string own_format_of(const std::string& name) {
    // Just the tail is lowered, so the suffix must be given in lower case. The lambda takes
    // unsigned char because tolower is undefined for negative char values.
    const auto ends_with = [&name](const std::string& suffix) {
        if (name.size() < suffix.size()) return false;
        std::string tail = name.substr(name.size() - suffix.size());
        std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
        return tail == suffix;
    };
    if (ends_with(".y4m")) return "y4m";
    if (ends_with(".yc")) return "yc";
    return "";
}

}  // namespace

// Tests a name without opening any output. The program's own two endings are settled first and
// never reach FFmpeg's guess, which here has nothing but the name to go by.
void check_output_name(const std::string& name) {
    if (!own_format_of(name).empty()) return;
    const AVOutputFormat* guessed = av_guess_format(nullptr, name.c_str(), nullptr);
    if (guessed == nullptr)
        throw HostError("cannot tell the output format from '" + name +
                        "'; end the name in .mkv, .avi, .mov, .mp4, .y4m or .yc, or give the format", 2);
    check_video_format(guessed, name);
}

namespace {

// Non-video streams of a container input, for the notice when the output can't take them.
// What a video-only output leaves out of a container input: "" or "2 other streams, chapters".
std::string left_out_of(const VideoReader* reader) {
    // A y4m or yc input has nothing but video to lose, so it is not opened again. Any other input
    // is opened a second time by its path, apart from the reader, to look at its streams and
    // chapters.
    if (reader == nullptr || reader->info().container == "y4m" || reader->info().container == "yc") return "";
    InputContextPtr in = open_input_container(reader->path());
    int n = 0;
    for (unsigned i = 0; i < in->nb_streams; ++i)
        if (in->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) ++n;
    std::string what = n == 0 ? "" : std::to_string(n) + (n == 1 ? " other stream" : " other streams");
    // The std::string is needed because two C strings cannot be joined with +. With chapters and
    // no other streams the text is just "chapters".
    if (in->nb_chapters > 0) what += std::string(what.empty() ? "" : ", ") + "chapters";
    return what;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct VideoWriter::Impl {
    std::unique_ptr<FrameSink> sink;
    std::vector<std::string> notices;
    std::string path;
    // Both are in seconds: the length of one tick and of one picture. last_time counts ticks of
    // time_base and means nothing until frames is above zero.
    AVRational time_base{1, 1}, frame_duration{1, 1};
    long long frames = 0;
    std::int64_t last_time = 0;
    long long gaps = 0;  // times a picture did not follow the one before by one frame
    bool finished = false;
};

VideoWriter::VideoWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoWriter::~VideoWriter() = default;

// Refuses a missing path, size or rate before any sink is opened, since the frame duration divides
// by the rate. Notices about streams left behind are gathered here, so they can be read before the
// first picture is written.
std::unique_ptr<VideoWriter> VideoWriter::create(const OutputOptions& options, const VideoInfo& like,
                                                 const VideoReader* copy_streams_from) {
    if (options.path.empty()) throw HostError("no output given", 2);
    if (like.width <= 0 || like.height <= 0) throw HostError("cannot write pictures of no size", 2);
    if (like.fps_num <= 0 || like.fps_den <= 0) throw HostError("cannot write video without a frame rate", 2);
    auto impl = std::make_unique<Impl>();
    impl->path = display_name(options.path);
    impl->time_base = time_base_of(like);
    impl->frame_duration = AVRational{like.fps_den, like.fps_num};
    std::string format = options.format;
    // The name decides the format when one is given, while the data still goes to options.path. A
    // name of "-" means y4m; a name with no ending of our own leaves format empty for the
    // container sink to settle.
    const std::string& name = options.name.empty() ? options.path : options.name;
    if (format.empty()) format = name == "-" ? "y4m" : own_format_of(name);
    if (format == "y4m" || format == "yuv4mpegpipe" || format == "yc") {
        if (const std::string others = left_out_of(copy_streams_from); !others.empty())
            impl->notices.push_back(display_name(options.path) + ": " + (format == "yc" ? "raw yc" : "y4m") +
                                    " holds video only; not copied: " + others);
        if (format == "yc") impl->sink = open_yc_sink(options.path, like);
        else impl->sink = open_y4m_sink(options.path, options, like);
    } else {
        // Reached when a container format was asked for, or the separate name implies one, while
        // the path is standard output.
        if (options.path == "-") throw HostError("standard output takes y4m or raw yc only", 2);
        impl->sink = open_container_sink(options.path, format, options, like, copy_streams_from, &impl->notices);
    }
    return std::unique_ptr<VideoWriter>(new VideoWriter(std::move(impl)));
}

void VideoWriter::set_thread_pool(ThreadPool* pool) { impl_->sink->set_thread_pool(pool); }
void VideoWriter::set_waited_for(bool waited) { impl_->sink->set_waited_for(waited); }

// The time is worked out from the total count, so rounding does not add up. At 30000/1001 frames a
// second and a time base of 1/1000, the pictures get 0, 33, 67, 100.
void VideoWriter::write_frame(const PIXEL_YC* pixels, int stride) {
    write_frame(pixels, stride, av_rescale_q(impl_->frames, impl_->frame_duration, impl_->time_base));
}

void VideoWriter::write_frame(const PIXEL_YC* pixels, int stride, std::int64_t time, const FrameLayout* layout) {
    if (impl_->finished) throw HostError("frame written after the output was finished");
    if (impl_->frames > 0) {
        // Off by more than half a frame from where the rate puts it.
        const double step = av_q2d(impl_->frame_duration) / av_q2d(impl_->time_base);
        // At 25 frames a second and a time base of 1/1000, step is 40. A picture 80 ticks after
        // the last is off by 40, more than 20, and counts as a gap; one 59 ticks after it does
        // not.
        const double off = double(time - impl_->last_time) - step;
        if (off > step / 2 || off < -step / 2) ++impl_->gaps;
    }
    // The time and the count move on after the sink has taken the picture, so if the write throws
    // they still describe the last one written.
    impl_->sink->write(pixels, stride, time, layout);
    impl_->last_time = time;
    ++impl_->frames;
}

// A sink that keeps times reports on them itself. For the others the pictures lose their times,
// which is worth a notice only if some did not follow at the frame rate.
std::string VideoWriter::timing_notice() const {
    if (impl_->sink->keeps_times()) return impl_->sink->timing_notice();
    if (impl_->gaps == 0) return "";
    return impl_->path + " keeps no frame times: the pictures follow one another at the frame rate, although the " +
           "input's times leave " + std::to_string(impl_->gaps) + (impl_->gaps == 1 ? " gap" : " gaps") +
           " (write a container such as .mkv to keep them)";
}

void VideoWriter::end_part_at(double seconds) { impl_->sink->end_part_at(seconds); }

// The flag is set before the sink finishes, so a second call does nothing even if the first one
// threw. From then on write_frame refuses pictures.
void VideoWriter::finish() {
    if (impl_->finished) return;
    impl_->finished = true;
    impl_->sink->finish();
}

const std::vector<std::string>& VideoWriter::notices() const { return impl_->notices; }
long long VideoWriter::frames_written() const { return impl_->frames; }

}  // namespace quenlor::app
