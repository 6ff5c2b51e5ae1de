// Reading and writing video for the host program: containers and codecs through FFmpeg's
// libraries, y4m on files and pipes, and raw PIXEL_YC streams; and the mapping between YUV code
// values and PIXEL_YC.
//
// Driving the filter from a VideoReader (pipes and files alike):
//
//     for (int r = 0; reader.has_frame(r); ++r) {
//         reader.has_frame(r + radius + 1);  // settles frame_count() for r's window and its d±1
//         host.process(r);                   // the plug-in reads frames < frame_count()
//         writer.write_frame(...);
//     }
//
// frame_count() is final once end_known(), when the reader has met the end of the data. Before
// that it is at least the number of frames known to exist, and info().frame_count when that is
// larger (kUnknownFrameCount on pipes). After has_frame(r + radius + 1), every frame r's window
// and its neighbours can reach is either known to exist or the end is known, so the plug-in sees
// the same frame_n conditions as with the exact count.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/clip_source.h"
#include "core/filter_limits.h"
#include "core/host_error.h"
#include "core/thread_pool.h"
#include "filter_api.h"

namespace quenlor::app {

enum class FieldOrder { kUnknown, kProgressive, kTopFirst, kBottomFirst };

// "unknown", "progressive", "tff", "bff".
const char* field_order_name(FieldOrder order);
// "tff" | "bff" | "progressive" (also "top", "bottom", "p"); throws HostError (status 2) otherwise.
FieldOrder parse_field_order(const std::string& text);
// Top- or bottom-field-first: chroma of 4:2:0 is handled per field.
inline bool is_interlaced(FieldOrder order) {
    return order == FieldOrder::kTopFirst || order == FieldOrder::kBottomFirst;
}

// How one frame is laid out where a stream mixes layouts (y4m "Im"): its field order, whether
// its vertically subsampled chroma is per field, and the y4m frame parameter it came with.
struct FrameLayout {
    FieldOrder order = FieldOrder::kUnknown;
    bool chroma_fields = false;
    std::string y4m_tag;  // the FRAME line's I value ("tii", "p"), "" when there was none
};

struct VideoInfo {
    int width = 0, height = 0;
    // Frames the input holds as its header declares them or its size suggests (y4m and yc files:
    // from the size; containers: from the video stream's duration), -1 when unknown (pipes) or
    // beyond belief. For progress only: the data decides the length (variable frame rates and
    // dropped frames make a container's figure differ), and the reader's frame_count() is the
    // figure to drive the filter with.
    int frame_count = -1;
    // frame_count is FFmpeg's guess (from the bit rate or the longest stream, say), not a length
    // the input declares: it can be off either way.
    bool frame_count_estimated = false;
    int fps_num = 0, fps_den = 1;  // frame rate; raw yc input: 30000/1001
    // Film with repeat-field flags (3:2 "soft telecine" MPEG-2): fps is the film's 24000/1001 and
    // the frame times follow the cadence the flags give (0, 50, 83, 133 ms, ...).
    bool soft_telecine = false;
    // Unit of the frame times, in seconds: the video stream's for containers, else 1 / rate.
    int time_base_num = 0, time_base_den = 1;
    int sar_num = 0, sar_den = 1;  // sample aspect ratio, 0:1 when unknown
    FieldOrder field_order = FieldOrder::kUnknown;  // as used, after any override
    // Layout of the samples mapped to PIXEL_YC, in FFmpeg's names ("yuv411p", "yuv420p10le");
    // "yc" for raw PIXEL_YC input, "gray"/"gray10le" for y4m mono.
    std::string pixel_format;
    int bit_depth = 8;  // of the code values; 16 for raw yc
    std::string chroma;  // "420", "422", "411", "444", "mono"
    std::string chroma_location;  // 4:2:0 siting: "center", "left", "topleft", or "" when unknown
    // Colour tags in FFmpeg's numbering (AVColorPrimaries, AVColorTransferCharacteristic,
    // AVColorSpace), 2 = unspecified; the codes are limited range once mapped.
    int color_primaries = 2, color_transfer = 2, color_matrix = 2;
    std::string container;  // "y4m", "yc" or FFmpeg's demuxer name ("matroska,webm", "avi", ...)
    std::string codec;      // decoder name ("ffv1", "dvvideo", "rawvideo")
    // y4m input: the X tags of the stream header (without the leading 'X'), passed to a y4m output.
    std::vector<std::string> y4m_extensions;
    // Each frame has its own layout (y4m "Im"): see VideoReader::frame_layout.
    bool mixed_layout = false;
};

struct InputOptions {
    std::string path;      // "-" = stdin (y4m, or raw yc with format "yc")
    std::string format;    // "" = from the content, "y4m", "yc"
    int width = 0, height = 0;  // required for "yc"
    // Larger pictures are refused (HostError, status 1, naming the limit) before any frame memory
    // is allocated.
    int max_width = kMaxPictureWidth, max_height = kPluginMaxRows;
    FieldOrder interlace_override = FieldOrder::kUnknown;  // kUnknown = as the stream says
    int cache_frames = 12;  // decoded frames kept; raised to kMinPipeCache on pipes
    // Containers: damage at the end of the data (a cut-off file) is an error rather than the end.
    bool strict = false;
    // Containers: the decoder's threads (frame or slice threads, as the codec has them); 0 = as
    // many as there are cores.
    int decoder_threads = 0;
};

class VideoReader : public ClipSource {
public:
    // A pipe can't seek: the cache must hold r's window (2 x radius + 1), the d±1 neighbours the
    // dot-crawl pre-filter reads, and the frame read ahead.
    static constexpr int kMinPipeCache = 2 * kMaxRadius + 4;
    static constexpr int kUnknownFrameCount = 1 << 30;

    // Opens the input and reads its stream header; throws HostError (status 1) naming the file
    // and the fix (missing, unreadable, not a video, no video stream, bad y4m header), status 2
    // for inconsistent options (yc without a size).
    static std::unique_ptr<VideoReader> open(const InputOptions& options);
    ~VideoReader() override;
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    const VideoInfo& info() const;
    // The input as given; "standard input" for "-".
    const std::string& path() const;
    // Set at open when the samples are converted before mapping (pixel format or range outside
    // what maps directly, alpha dropped): one line for the caller to print, else "".
    std::string conversion_notice() const;
    // Every line to print at open: the conversion notice and what else the input's headers
    // left in doubt (a field order the frames contradict).
    std::vector<std::string> notices() const;
    // Set once the end is known when the data ended in damage that no good frame follows (a
    // cut-off file), taken for the end of the input: the frame and the damage, or "".
    std::string end_notice() const;

    // ClipSource. read_frame throws HostError (status 1) naming the frame for truncated or
    // corrupt data (in containers: damage that good frames follow, or any with strict) and for
    // frames past the end.
    int width() const override;
    int height() const override;
    int frame_count() const override;
    void read_frame(int n, PIXEL_YC* dst, int stride) override;
    // Frames are kept padded to multiples of 16 (edges repeated), and lent as they are to a host
    // that asks for pictures of that size; a picture stays valid until its place in the cache
    // (the least recently used of cache_frames) is taken by another frame.
    const PIXEL_YC* lend_frame(int n, int stride, int rows) override;
    int lend_span() const override;

    // Where the decoded planes are converted to pictures, in slices of rows, while the caller
    // waits for the frame (decoded ahead, only when it finds none ready; null, the default: on
    // the decoding thread alone). The pool must outlive the reader or be unset first.
    void set_thread_pool(ThreadPool* pool);

    // Frame n's own layout: for mixed streams what its data says, else the stream's.
    FrameLayout frame_layout(int n);

    // From now on up to `frames` frames are decoded (and converted) ahead of the caller on a
    // thread of their own, in order; 0: on the caller's thread, as at open. Frames, their times
    // and layouts, errors and the end reach the caller as they would without it, at the frame
    // they belong to. Pipes and files alike; not for a reader that jumps about (it seeks back).
    void decode_ahead(int frames);

    // Where reaching a frame far ahead means decoding every frame before it (no index to jump
    // by: program and transport streams, damaged files), progress(frame, at) is called on the
    // reading thread every few frames of the way, and progress(-1, 0) once it ends.
    void watch_decoding(std::function<void(int frame, int at)> progress);

    // Decodes ahead through frame n if needed (it stays cached) and tells whether it exists;
    // throws HostError like read_frame when the data on the way is truncated or corrupt.
    bool has_frame(int n);
    bool end_known() const;
    // When frame n is shown, in info().time_base units from the start of the video: a constant
    // rate for y4m and raw yc, the frame's own time for containers (gaps, variable rates).
    // Decodes ahead like has_frame; throws HostError past the end.
    std::int64_t frame_time(int n);
    // The first frame whose time (as frame_time gives it) `before` says no to, or the number of
    // frames when there is none; the times rise, so `before` says yes up to some frame and no
    // after. Where the container's index lists every frame, it is found without decoding.
    int first_frame_where(const std::function<bool(std::int64_t)>& before);

    // For tests and diagnostics.
    struct Stats {
        long long frames_decoded = 0;  // frames produced by the decoder, over all passes
        int frames_cached = 0;         // frames held now
        int cache_capacity = 0;
        int seeks = 0;                 // times decoding restarted behind the cache
        int jumps = 0;                 // times decoding went ahead to a key frame by the index
        int packet_passes = 0;         // times the index was made by reading every packet (at most once)
    };
    Stats stats() const;

    struct Impl;

private:
    explicit VideoReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend class VideoWriter;
};

struct OutputOptions {
    std::string path;    // "-" = stdout (y4m, or raw yc with format "yc")
    std::string name;    // the name the format is told from, when `path` is not it (a temporary file)
    std::string format;  // "" = from the name's extension (.y4m, .yc, else FFmpeg's guess), "y4m", "yc",
                         // or an FFmpeg muxer name ("matroska", "avi", "mp4")
    std::string codec;   // encoder name; "" = FFV1 where the container takes it, else the
                         // container's default encoder (with a notice)
    std::vector<std::pair<std::string, std::string>> codec_options;  // AVOptions of the encoder
    std::string pixel_format;  // "" = as the input (converted if the encoder can't take it)
    // What "as the input" means when pixel_format is "" (the format the filter's output has), or
    // "" for the input's own.
    std::string default_pixel_format;
    // Audio of a container input: "" = copied, or encoded with the container's own codec where
    // it can't hold it as it is (with a notice); "copy" = copied or left out; else the encoder
    // every audio stream is encoded with.
    std::string audio_codec;
    // Where the output starts, in seconds of the input's video (its first frame's time): the
    // copied streams and chapters start there too.
    double part_start = 0;
    // Where it ends, as far as known when it starts (chapters are written first); infinity:
    // the end of the input. end_part_at() settles it for the copied streams.
    double part_end = std::numeric_limits<double>::infinity();
};

// Throws HostError (status 2), in the words create() would use, when a file called `name`
// would get no video format from its extension: an unknown one, an image or an audio format.
// .y4m and .yc are fine.
void check_output_name(const std::string& name);

class VideoWriter {
public:
    // Opens the output for pictures like `like` (size, rate, aspect, field order, chroma, bit
    // depth). With copy_streams_from (a container input), its non-video streams are copied
    // unchanged where the output container can hold them, the others skipped with a notice.
    // Throws HostError (status 1) for an unwritable path or an unknown format, codec or option.
    static std::unique_ptr<VideoWriter> create(const OutputOptions& options, const VideoInfo& like,
                                               const VideoReader* copy_streams_from);
    ~VideoWriter();  // without finish() the output is left incomplete
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Writes one picture of like.width x like.height pixels, rows `stride` pixels apart, shown at
    // `time` (like's time base, from the start): containers keep each picture's time, so gaps
    // and variable rates stay as they were and the copied streams stay in step; y4m and raw yc
    // hold pictures at the frame rate. Without a time the picture follows at the frame rate.
    // For `like.mixed_layout`, the picture is laid out as `layout` says (null: the stream's layout).
    void write_frame(const PIXEL_YC* pixels, int stride, std::int64_t time, const FrameLayout* layout = nullptr);
    void write_frame(const PIXEL_YC* pixels, int stride);
    // Where pictures are converted to planes, in slices of rows, while the writing is waited for
    // (null, the default: on the writing thread alone). The pool must outlive the writer or be
    // unset first.
    void set_thread_pool(ThreadPool* pool);
    // Whether the writing is waited for now (true unless told); from any thread.
    void set_waited_for(bool waited);
    // Where the part written ends, in seconds of the input's video: the copied streams stop
    // there instead of running on to their end. Before finish().
    void end_part_at(double seconds);
    // Flushes the encoder, copies the remaining packets of the other streams, writes the trailer.
    void finish();

    // What the caller should tell the user once: encoder chosen, conversions, streams skipped.
    const std::vector<std::string>& notices() const;
    // After the pictures: "" unless the output keeps no frame times and the times given were
    // not at the frame rate, which the notice then says.
    std::string timing_notice() const;
    long long frames_written() const;

    struct Impl;

private:
    explicit VideoWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// FFmpeg's own messages on standard error: off unless asked for, since its errors reach the
// caller as HostError; on shows its warnings too.
void show_ffmpeg_messages(bool shown);

// PIXEL_YC <-> code values. Luma 16..235 (x 2^(bit_depth-8)) maps to 0..4096, chroma 16..240
// to -2048..2048, rounded half away from zero; every code value 0 .. 2^bit_depth - 1 comes back
// unchanged. The inverse clamps to the code range.
std::int16_t luma_to_yc(int code, int bit_depth);
int luma_from_yc(int value, int bit_depth);
std::int16_t chroma_to_yc(int code, int bit_depth);
int chroma_from_yc(int value, int bit_depth);

}  // namespace quenlor::app
