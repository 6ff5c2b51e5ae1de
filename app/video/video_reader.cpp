// VideoReader: a bounded cache of decoded PIXEL_YC frames over one of three frame sources
// (FFmpeg container, y4m, raw yc), each of which produces its frames in order.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "video/byte_stream.h"
#include "video/ffmpeg_util.h"
#include "video/video_io.h"
#include "video/threads.h"
#include "video/y4m.h"
#include "video/yc_convert.h"
#include "core/copy_count.h"

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace quenlor::app {

namespace {

// Produces the frames of an input in order, each as width x height PIXEL_YC (stride = width).
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Decodes frame `index`, the next one in order. False at the clean end of the data; HostError
    // naming the frame for truncated or corrupt data.
    virtual bool next(int index, PIXEL_YC* dst) = 0;
    // Goes back so that the next frame is at most `index`; returns that frame's number, or -1 when
    // the input can't go back (a pipe).
    virtual int seek_back(int index) = 0;
    // Set when the data ended in damage that next() took for the end: what happened, or "".
    virtual std::string end_notice() const { return ""; }
    // Found at open besides the conversion, for the user to read.
    virtual std::vector<std::string> open_notices() const { return {}; }
    // The time of the frame next() produced last, frame `index`, in VideoInfo's time base from
    // the start of the video; a constant rate unless the source knows better.
    virtual std::int64_t time_of(int index) const { return index; }
    // The layout of the frame next() produced last, where frames differ; else the stream's holds.
    virtual std::optional<FrameLayout> last_layout() const { return std::nullopt; }
    // Whether seek_back can go back at all.
    virtual bool seekable() const = 0;
    // Whether next() may run on another thread: it never waits for ever, or cancel() stops it.
    virtual bool decodes_ahead() const { return true; }
    // From any thread: a next() waiting for data, or any after this, throws ReadCancelled.
    virtual void cancel() {}

    // Seeking ahead by an index of every frame, where the source has one it can trust; without
    // one these answer -1 and frames are reached by decoding through.
    // The number of frames the index lists (built on first use), or -1.
    virtual int indexed_frames() { return -1; }
    // Frame n's time as next() would give it, from the index.
    virtual std::optional<std::int64_t> indexed_time(int) const { return std::nullopt; }
    // The key frame at or before frame `index` that decoding can start from, by number.
    virtual int key_frame_before(int) { return -1; }
    // Goes to key_frame_before(index) and returns the number of the frame next() gives next; -1
    // when the data contradicts the index, which is then no longer used, and the position is
    // lost (seek_back finds one again).
    virtual int seek_to_key(int) { return -1; }
};

// The field order in force: the override, else what the stream says.
FieldOrder effective_order(FieldOrder stream, FieldOrder override_order) {
    return override_order == FieldOrder::kUnknown ? stream : override_order;
}

std::string frame_text(int index) { return "frame " + std::to_string(index); }

// Refuses a picture size beyond the options' limit, before anything is sized from it, with a
// command that brings it down losslessly: a crop of an even number of lines from the top (which
// keeps the field order) where the picture is only a little larger, else a scale field by field
// to the input's display aspect (sar_num 0: square pixels).
void check_picture_size(const std::string& source, long long width, long long height, const InputOptions& options,
                        int sar_num = 0, int sar_den = 1) {
    if (width <= options.max_width && height <= options.max_height) return;
    // Taller limits than 480 rows take PAL pictures too: the advice names both standards' sizes.
    const bool pal = options.max_height >= 576;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string advice;
    constexpr long long kBorder = 16;  // what a crop may take off each way: borders and blanking lines
    if (width <= options.max_width + kBorder && height <= options.max_height + kBorder) {
        const long long w = std::min<long long>(width, options.max_width), h = std::min<long long>(height, options.max_height);
        const long long x = (width - w) / 2 / 2 * 2, y = (height - h) / 2 / 2 * 2;
        advice = "Crop it losslessly, an even number of lines from the top so that the fields keep their order: ffmpeg -i IN "
                 "-vf crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(x) + ":" + std::to_string(y) +
                 " -c:v ffv1 -c:a copy SD.mkv";
    } else {
        AVRational dar{0, 1};
        const long long sn = sar_num > 0 && sar_den > 0 ? sar_num : 1, sd = sar_num > 0 && sar_den > 0 ? sar_den : 1;
        av_reduce(&dar.num, &dar.den, width * sn, height * sd, 1000);
        advice = "Scale it losslessly, field by field, keeping its shape: ffmpeg -i IN -vf scale=" +
                 std::to_string(options.max_width) + ":" + std::to_string(options.max_height) + ":interl=1,setdar=" +
                 std::to_string(dar.num) + "/" + std::to_string(dar.den) + " -c:v ffv1 -c:a copy SD.mkv (" +
                 (pal ? "scale=720:480 for NTSC; " : "") + "no interl=1 for progressive video)";
    }
    throw HostError(source + ": the picture is " + size + "; the filter takes at most " + std::to_string(options.max_width) +
                    "x" + std::to_string(options.max_height) + (pal ? " (720x480 for NTSC)" : "") + ". " + advice);
}

// A frame count as a header claims it, or -1 when it claims none or more than any input holds.
int plausible_count(double claimed) {
    if (!(claimed >= 0) || claimed >= VideoReader::kUnknownFrameCount) return -1;
    return static_cast<int>(claimed + 0.5);
}

// ---------------------------------------------------------------------------------------------
// y4m on a file or a pipe.

class Y4mSource : public FrameSource {
public:
    Y4mSource(const std::string& path, const InputOptions& options, VideoInfo* info, std::string* notice)
        : in_(path), override_(options.interlace_override) {
        std::string line;
        bool complete = false;
        if (!in_.read_line(&line, kMaxLine, &complete) || !complete)
            throw HostError(in_.name() + (line.size() >= kMaxLine ? ": y4m stream header longer than " + std::to_string(kMaxLine) + " bytes"
                                                                  : std::string(": empty or cut-off y4m stream header")) +
                            "; expected \"YUV4MPEG2 W<width> H<height> ...\" and a newline");
        header_ = parse_y4m_header(line, in_.name());
        check_picture_size(in_.name(), header_.width, header_.height, options, header_.sar_num, header_.sar_den);
        y4m_chroma_info(header_.chroma, &chroma_);
        frame_bytes_ = y4m_frame_bytes(chroma_, header_.width, header_.height);
        buffer_.resize(static_cast<std::size_t>(frame_bytes_));
        if (in_.seekable()) data_start_ = in_.tell();

        info->width = header_.width;
        info->height = header_.height;
        info->fps_num = header_.fps_num;
        info->fps_den = header_.fps_den;
        info->sar_num = header_.sar_num;
        info->sar_den = header_.sar_den;
        info->field_order = effective_order(y4m_field_order(header_.interlace), override_);
        info->pixel_format = chroma_.alpha ? "yuv444p" : chroma_.pixel_format;
        info->bit_depth = chroma_.layout.bit_depth;
        info->chroma = chroma_.family;
        info->chroma_location = chroma_.location;
        info->container = "y4m";
        info->codec = "rawvideo";
        info->y4m_extensions = header_.extensions;
        info->mixed_layout = mixed();
        // With plain FRAME lines every frame takes the same room; a cut-off last frame counts.
        if (in_.seekable() && in_.size() >= 0) {
            const long long step = frame_bytes_ + 6;
            info->frame_count = static_cast<int>((in_.size() - data_start_ + step - 1) / step);
        }
        if (chroma_.alpha) *notice = in_.name() + ": the alpha plane of C444alpha is dropped";
    }

    bool next(int index, PIXEL_YC* dst) override {
        std::string line;
        bool complete = false;
        if (!in_.read_line(&line, kMaxLine, &complete)) return false;
        const bool frame_tag = line.compare(0, 5, "FRAME") == 0 && (line.size() == 5 || line[5] == ' ');
        // Data that ends inside "FRAME ..." is a cut file; anything else is not a frame at all.
        if (!complete && line.size() < kMaxLine && (frame_tag || std::string("FRAME").compare(0, line.size(), line) == 0))
            throw HostError(in_.name() + ": " + frame_text(index) + " is truncated (cut-off FRAME line)");
        if (!frame_tag || !complete)
            throw HostError(in_.name() + ": " + frame_text(index) + " is corrupt: expected a FRAME line before its " +
                            std::to_string(frame_bytes_) + " bytes of picture, found \"" + printable(line, 16) +
                            "\"; the stream header or an earlier frame may give the wrong size");
        if (line.size() > 5) plain_frames_ = false;
        layout_ = layout_of(line);
        const std::size_t got = in_.read(buffer_.data(), buffer_.size());
        if (got < buffer_.size())
            throw HostError(in_.name() + ": " + frame_text(index) + " is truncated (" + std::to_string(got) + " of " +
                            std::to_string(buffer_.size()) + " bytes)");

        PlaneRefs planes;
        const int bps = chroma_.layout.bit_depth > 8 ? 2 : 1;
        const int w = header_.width, h = header_.height;
        const int cw = chroma_width(chroma_.layout, w), ch = chroma_height(chroma_.layout, h);
        planes.data[0] = buffer_.data();
        planes.linesize[0] = static_cast<std::ptrdiff_t>(w) * bps;
        if (!chroma_.layout.mono) {
            planes.data[1] = planes.data[0] + static_cast<std::ptrdiff_t>(w) * h * bps;
            planes.data[2] = planes.data[1] + static_cast<std::ptrdiff_t>(cw) * ch * bps;
            planes.linesize[1] = planes.linesize[2] = static_cast<std::ptrdiff_t>(cw) * bps;
        }
        planes_to_yc(chroma_.layout, planes, w, h, layout_.chroma_fields, dst, w);
        return true;
    }

    int seek_back(int index) override {
        if (!in_.seekable()) return -1;
        if (plain_frames_ && index > 0) {
            // Frames sit at fixed offsets as long as every FRAME line is bare; check the guess.
            const long long offset = data_start_ + static_cast<long long>(index) * (frame_bytes_ + 6);
            if (offset + 6 <= in_.size()) {
                char tag[6] = {};
                in_.seek(offset);
                if (in_.read(tag, 6) == 6 && std::memcmp(tag, "FRAME\n", 6) == 0) {
                    in_.seek(offset);
                    return index;
                }
            }
        }
        in_.seek(data_start_);
        return 0;
    }

    std::optional<FrameLayout> last_layout() const override {
        if (!mixed()) return std::nullopt;
        return layout_;
    }
    bool seekable() const override { return in_.seekable(); }
    void cancel() override { in_.cancel(); }

private:
    static constexpr std::size_t kMaxLine = 4096;

    bool mixed() const { return override_ == FieldOrder::kUnknown && header_.interlace == 'm'; }

    // The layout of a frame: for mixed streams (Im) the frame's own I parameter, else the
    // stream's order (or the override).
    FrameLayout layout_of(const std::string& frame_line) const {
        if (mixed()) return y4m_frame_layout(frame_line);
        FrameLayout layout;
        layout.order = effective_order(y4m_field_order(header_.interlace), override_);
        layout.chroma_fields = is_interlaced(layout.order);
        return layout;
    }

    // Up to `n` bytes of `bytes` for a message, with others than printable ASCII as \xNN.
    static std::string printable(const std::string& bytes, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < bytes.size() && i < n; ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
                out += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            }
        }
        if (bytes.size() > n) out += "...";
        return out;
    }

    ByteInput in_;
    FieldOrder override_;
    Y4mHeader header_;
    Y4mChroma chroma_;
    long long frame_bytes_ = 0, data_start_ = 0;
    std::vector<std::uint8_t> buffer_;
    bool plain_frames_ = true;
    FrameLayout layout_;
};

// ---------------------------------------------------------------------------------------------
// Raw PIXEL_YC: y, cb, cr little-endian int16 per pixel, frames back to back.

class YcSource : public FrameSource {
public:
    YcSource(const std::string& path, const InputOptions& options, VideoInfo* info)
        : in_(path), width_(options.width), height_(options.height) {
        check_picture_size(in_.name(), width_, height_, options);
        frame_bytes_ = static_cast<std::size_t>(width_) * height_ * 6;
        // A size that is not a whole number of frames means a wrong --width or --height, or a
        // cut file: either way the last frame would fail only at the end of the run.
        if (in_.seekable() && in_.size() % static_cast<long long>(frame_bytes_) != 0)
            throw HostError(in_.name() + ": " + std::to_string(in_.size()) + " bytes is not a whole number of " +
                            std::to_string(width_) + "x" + std::to_string(height_) + " frames of " +
                            std::to_string(frame_bytes_) + " bytes (" +
                            std::to_string(in_.size() / static_cast<long long>(frame_bytes_)) + " frames and " +
                            std::to_string(in_.size() % static_cast<long long>(frame_bytes_)) +
                            " bytes over); check --width and --height, or whether the file is cut");
        buffer_.resize(frame_bytes_);
        info->width = width_;
        info->height = height_;
        info->fps_num = 30000;
        info->fps_den = 1001;
        info->field_order = options.interlace_override;
        info->pixel_format = "yc";
        info->bit_depth = 16;
        info->chroma = "444";
        info->container = "yc";
        info->codec = "yc";
        if (in_.seekable()) info->frame_count = static_cast<int>((in_.size() + frame_bytes_ - 1) / frame_bytes_);
    }

    bool next(int index, PIXEL_YC* dst) override {
        const std::size_t got = in_.read(buffer_.data(), frame_bytes_);
        if (got == 0) return false;
        if (got < frame_bytes_)
            throw HostError(in_.name() + ": " + frame_text(index) + " is truncated (" + std::to_string(got) + " of " +
                            std::to_string(frame_bytes_) + " bytes)");
        const std::uint8_t* p = buffer_.data();
        const std::size_t pixels = static_cast<std::size_t>(width_) * height_;
        for (std::size_t i = 0; i < pixels; ++i, p += 6) {
            dst[i].y = static_cast<std::int16_t>(p[0] | (p[1] << 8));
            dst[i].cb = static_cast<std::int16_t>(p[2] | (p[3] << 8));
            dst[i].cr = static_cast<std::int16_t>(p[4] | (p[5] << 8));
        }
        return true;
    }

    int seek_back(int index) override {
        if (!in_.seekable()) return -1;
        in_.seek(static_cast<long long>(index) * static_cast<long long>(frame_bytes_));
        return index;
    }
    bool seekable() const override { return in_.seekable(); }
    void cancel() override { in_.cancel(); }

private:
    ByteInput in_;
    int width_, height_;
    std::size_t frame_bytes_;
    std::vector<std::uint8_t> buffer_;
};

// ---------------------------------------------------------------------------------------------
// Containers and codecs through FFmpeg.

FieldOrder from_av_field_order(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_PROGRESSIVE: return FieldOrder::kProgressive;
        // The first letter names the field that comes first in time: that is how FFmpeg's own
        // encoders and its y4m writer use TB and BT for interlaced frames.
        case AV_FIELD_TT:
        case AV_FIELD_TB: return FieldOrder::kTopFirst;
        case AV_FIELD_BB:
        case AV_FIELD_BT: return FieldOrder::kBottomFirst;
        default: return FieldOrder::kUnknown;
    }
}

std::string location_name(AVChromaLocation loc) {
    switch (loc) {
        case AVCHROMA_LOC_LEFT: return "left";
        case AVCHROMA_LOC_CENTER: return "center";
        case AVCHROMA_LOC_TOPLEFT: return "topleft";
        default: return "";
    }
}

PlaneLayout layout_of(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return PlaneLayout{d->log2_chroma_w, d->log2_chroma_h, d->comp[0].depth, false};
}

std::string family_of(const PlaneLayout& l) {
    if (l.shift_x == 2) return "411";
    if (l.shift_x == 1) return l.shift_y ? "420" : "422";
    return "444";
}

bool full_range(const AVFrame* frame) {
    const auto f = static_cast<AVPixelFormat>(frame->format);
    return frame->color_range == AVCOL_RANGE_JPEG || f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P ||
           f == AV_PIX_FMT_YUVJ444P || f == AV_PIX_FMT_YUVJ411P || f == AV_PIX_FMT_YUVJ440P;
}

class LibavSource : public FrameSource {
public:
    LibavSource(const std::string& path, const InputOptions& options, VideoInfo* info, std::string* notice)
        : path_(path), override_(options.interlace_override), strict_(options.strict), threads_(options.decoder_threads) {
        open_stream();
        const AVStream* st = fmt_->streams[stream_];
        check_picture_size(path_, st->codecpar->width, st->codecpar->height, options, st->codecpar->sample_aspect_ratio.num,
                           st->codecpar->sample_aspect_ratio.den);
        // The first frame settles what the codec parameters may leave open.
        pending_ = decode_or_end(0);
        if (!pending_) throw HostError(path_ + ": the video stream holds no frames");
        const AVFrame* f = pending_.get();
        check_picture_size(path_, f->width, f->height, options, f->sample_aspect_ratio.num, f->sample_aspect_ratio.den);

        info->width = f->width;
        info->height = f->height;
        AVRational fps = av_guess_frame_rate(fmt_.get(), const_cast<AVStream*>(st), nullptr);
        // Film on an NTSC disc as "soft telecine": 23.976 pictures, every other one flagged to
        // repeat a field, which FFmpeg reports at the 29.97 display rate. The pictures' own rate
        // is the film's: four pictures for every five displayed frames.
        if (st->codecpar->codec_id == AV_CODEC_ID_MPEG2VIDEO && f->repeat_pict == 1 && !f->interlaced_frame &&
            av_cmp_q(fps, AVRational{30000, 1001}) == 0) {
            fps = AVRational{24000, 1001};
            info->soft_telecine = true;
        }
        info->fps_num = fps.num > 0 ? fps.num : 25;
        info->fps_den = fps.num > 0 ? fps.den : 1;
        const AVRational sar = av_guess_sample_aspect_ratio(fmt_.get(), const_cast<AVStream*>(st), pending_.get());
        info->sar_num = sar.num > 0 ? sar.num : 0;
        info->sar_den = sar.num > 0 ? sar.den : 1;
        // The decoded frames' flags decide where they are set: stream headers can say otherwise
        // (FFmpeg gives H.264 that is bottom field first as "tt"). Codecs that flag no frames
        // (FFV1, raw video) leave it to the stream.
        const FieldOrder stream_order = from_av_field_order(st->codecpar->field_order);
        FieldOrder order = stream_order;
        if (f->interlaced_frame) {
            order = f->top_field_first ? FieldOrder::kTopFirst : FieldOrder::kBottomFirst;
            if (stream_order != FieldOrder::kUnknown && stream_order != order && override_ == FieldOrder::kUnknown)
                notices_.push_back(path_ + ": the stream header says " + field_order_name(stream_order) +
                                   " but the frames say " + field_order_name(order) + "; taking " +
                                   field_order_name(order) + " (give --interlace to choose)");
        }
        // Film pictures are whole frames, whatever fields the flags repeat.
        if (info->soft_telecine && order == FieldOrder::kUnknown) order = FieldOrder::kProgressive;
        info->field_order = effective_order(order, override_);
        fields_ = is_interlaced(info->field_order);

        source_format_ = static_cast<AVPixelFormat>(f->format);
        const char* source_name = av_get_pix_fmt_name(source_format_);
        target_ = is_direct_format(source_format_) && !full_range(f) ? source_format_ : conversion_target(source_format_);
        // Alpha planes are left out of the mapping; the layout is that of the colour planes.
        const AVPixFmtDescriptor* td = av_pix_fmt_desc_get(target_);
        layout_ = layout_of(target_);
        std::string mapped = av_get_pix_fmt_name(target_);
        if (td->flags & AV_PIX_FMT_FLAG_ALPHA) {
            const bool deep = layout_.bit_depth > 8;
            const AVPixelFormat colour = layout_.shift_x == 0 ? (deep ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV444P)
                                         : layout_.shift_y    ? (deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P)
                                                              : (deep ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P);
            mapped = av_get_pix_fmt_name(colour);
            *notice = path_ + ": the alpha plane of " + source_name + " is dropped";
        } else if (target_ != source_format_ || full_range(f)) {
            *notice = path_ + ": converting " + source_name + (full_range(f) ? " (full range)" : "") + " to " + mapped +
                      " before filtering";
        }
        info->pixel_format = mapped;
        info->bit_depth = layout_.bit_depth;
        info->chroma = family_of(layout_);
        info->chroma_location = location_name(f->chroma_location != AVCHROMA_LOC_UNSPECIFIED
                                                  ? f->chroma_location
                                                  : st->codecpar->chroma_location);
        const AVCodecParameters* par = st->codecpar;
        info->color_primaries = f->color_primaries != AVCOL_PRI_UNSPECIFIED ? f->color_primaries : par->color_primaries;
        info->color_transfer = f->color_trc != AVCOL_TRC_UNSPECIFIED ? f->color_trc : par->color_trc;
        info->color_matrix = f->colorspace != AVCOL_SPC_UNSPECIFIED ? f->colorspace : par->color_space;
        // RGB is converted with the BT.601 matrix.
        if (av_pix_fmt_desc_get(source_format_)->flags & AV_PIX_FMT_FLAG_RGB) info->color_matrix = AVCOL_SPC_SMPTE170M;
        info->container = fmt_->iformat->name;
        info->codec = codec_->codec->name;
        info->time_base_num = st->time_base.num;
        info->time_base_den = st->time_base.den;
        // Frame times count from the stream's start, as the other streams' times do when copied.
        first_ts_ = timestamp_of(*f);
        origin_ = st->start_time != AV_NOPTS_VALUE ? st->start_time : first_ts_;
        if (origin_ == AV_NOPTS_VALUE) origin_ = 0;
        frame_step_ = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(fps), st->time_base));
        width_ = f->width;
        height_ = f->height;

        // What the header claims is only a guide, for progress: variable frame rates, dropped
        // frames and late starts make it differ from the frames the data holds, which decide.
        info->frame_count = declared_frames(st, fps);
        if (info->frame_count < 0 && fps.num > 0) {
            // Only an estimate (from the bit rate, say).
            if (st->duration != AV_NOPTS_VALUE)
                info->frame_count = plausible_count(st->duration * av_q2d(st->time_base) * av_q2d(fps));
            else if (fmt_->duration != AV_NOPTS_VALUE)
                info->frame_count = plausible_count(fmt_->duration / double(AV_TIME_BASE) * av_q2d(fps));
            info->frame_count_estimated = info->frame_count >= 0;
        }
    }

    bool next(int index, PIXEL_YC* dst) override {
        FramePtr frame = pending_ ? std::move(pending_) : decode_or_end(index);
        if (frame) {
            keep_time(index, *frame);
            note_time(index, *frame);
        }
        if (!frame) {
            if (!cut_off_.empty() && end_notice_.empty()) {
                // The demuxer met the end of the file inside a packet, and dropped it.
                const std::string what = path_ + ": the data breaks off after " + frame_text(index - 1) + " (" + cut_off_ + ")";
                if (strict_ || index == 0) throw HostError(what);
                end_notice_ = what + "; the input ends there (give --strict to refuse such input)";
            }
            return false;
        }
        if (frame->width != width_ || frame->height != height_)
            throw HostError(path_ + ": " + frame_text(index) + " changes the picture size from " + std::to_string(width_) +
                            "x" + std::to_string(height_) + " to " + std::to_string(frame->width) + "x" +
                            std::to_string(frame->height) + "; split the input where the size changes");
        const AVFrame* src = frame.get();
        const auto format = static_cast<AVPixelFormat>(frame->format);
        if (format != target_ || full_range(frame.get())) src = convert(frame.get());
        PlaneRefs planes;
        for (int i = 0; i < 3; ++i) {
            planes.data[i] = src->data[i];
            planes.linesize[i] = src->linesize[i];
        }
        planes_to_yc(layout_, planes, width_, height_, fields_, dst, width_);
        return true;
    }

    std::string end_notice() const override { return end_notice_; }
    std::vector<std::string> open_notices() const override { return notices_; }
    std::int64_t time_of(int) const override { return last_time_; }
    bool seekable() const override { return true; }
    // A pipe or device could keep FFmpeg's reads waiting; files never do.
    bool decodes_ahead() const override {
        struct stat st {};
        return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    int seek_back(int index) override {
        pending_.reset();
        if (map_state_ > 0 && key_frame_before(index) >= 0) {
            if (const int at = seek_to_key(index); at >= 0) return at;
        }
        const int at = seek_by_time(index);
        if (at > 0) return at;
        // Start over: frame numbers are counts from the start, which no timestamp seek can give
        // for every container.
        open_stream();
        return 0;
    }

    int indexed_frames() override { return build_map() ? static_cast<int>(map_times_.size()) : -1; }

    std::optional<std::int64_t> indexed_time(int n) const override {
        if (map_state_ <= 0 || n < 0 || n >= static_cast<int>(map_times_.size())) return std::nullopt;
        return map_times_[static_cast<std::size_t>(n)];
    }

    int key_frame_before(int index) override {
        if (!build_map()) return -1;
        const auto it = std::upper_bound(map_keys_.begin(), map_keys_.end(), index);
        return it == map_keys_.begin() ? -1 : *(it - 1);
    }

    int seek_to_key(int index) override {
        const int key = key_frame_before(index);
        if (key < 0) return -1;
        pending_.reset();
        // The frames decoded so far must be where the index puts them.
        const std::size_t known = std::min(stream_times_.size(), map_pts_.size());
        if (!std::equal(stream_times_.begin(), stream_times_.begin() + static_cast<std::ptrdiff_t>(known),
                        map_pts_.begin()))
            return map_failed();
        if (av_seek_frame(fmt_.get(), stream_, map_pts_[static_cast<std::size_t>(key)], AVSEEK_FLAG_BACKWARD) < 0)
            return map_failed();
        restart_decoder();
        // The demuxer lands on this key frame or one before it; the pictures shown before a key
        // frame that it decodes first (an open group's leading pictures) are dropped.
        for (int skipped = 0; skipped < kMaxLeading; ++skipped) {
            FramePtr frame;
            try {
                frame = decode(index);
            } catch (const HostError&) {
                return map_failed();
            }
            if (!frame) return map_failed();
            if (!frame->key_frame) continue;
            const std::int64_t ts = timestamp_of(*frame);
            const auto it = std::lower_bound(map_pts_.begin(), map_pts_.end(), ts);
            if (it == map_pts_.end() || *it != ts) return map_failed();
            const int at = static_cast<int>(it - map_pts_.begin());
            if (at > index) return map_failed();
            pending_ = std::move(frame);
            last_time_ = at > 0 ? map_times_[static_cast<std::size_t>(at) - 1] : 0;
            return at;
        }
        return map_failed();
    }

private:
    // Frames decoded after a seek before the key frame it went to, at most.
    static constexpr int kMaxLeading = 64;

    int map_failed() {
        map_state_ = -1;
        pending_.reset();
        return -1;
    }

    void restart_decoder() {
        avcodec_flush_buffers(codec_.get());
        flushed_ = false;
        damaged_.clear();
        if (watch_) watch_->take();
    }

    // The index of every frame: each video packet's presentation time and whether decoding can
    // start at it, from the container's index where it lists every packet, else from one pass
    // over the packets without decoding them; made once, on a context of its own (a decoding
    // thread may be using the source's). Only for containers
    // whose packets are whole frames with presentation times (Matroska, MP4 and QuickTime,
    // AVI); program and transport streams, whose packets can be fields, decode through.
    bool build_map() {
        if (map_state_ != 0) return map_state_ > 0;
        map_state_ = -1;
        const std::string container = fmt_->iformat->name;
        if (container != "matroska,webm" && container != "mov,mp4,m4a,3gp,3g2,mj2" && container != "avi") return false;
        InputContextPtr scan;
        try {
            scan = open_input_container(path_);
        } catch (const HostError&) {
            return false;
        }
        if (stream_ >= static_cast<int>(scan->nb_streams)) return false;
        for (unsigned i = 0; i < scan->nb_streams; ++i)
            if (static_cast<int>(i) != stream_) scan->streams[i]->discard = AVDISCARD_ALL;
        AVStream* st = scan->streams[stream_];
        const AVCodecDescriptor* desc = avcodec_descriptor_get(st->codecpar->codec_id);
        // Without reordering a packet's decoding time is its presentation time.
        const bool in_order =
            (desc != nullptr && (desc->props & AV_CODEC_PROP_INTRA_ONLY)) || st->codecpar->video_delay == 0;

        // MP4, QuickTime and AVI list every packet in their index: without reordering no packet
        // need be read. A packet of no bytes may be no frame at all (a dropped frame in AVI):
        // then the packets decide.
        FrameList listed;
        const int entries = container != "matroska,webm" && in_order ? avformat_index_get_entries_count(st) : 0;
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(st, i);
            if (e == nullptr || e->size <= 0 || !listed.add(e->timestamp, e->flags & AVINDEX_KEYFRAME,
                                                            e->flags & AVINDEX_DISCARD_FRAME)) {
                listed = FrameList();
                break;
            }
        }
        if (entries > 0 && take_map(listed)) return true;

        FrameList read;
        PacketPtr packet(av_packet_alloc());
        int err = 0;
        while ((err = av_read_frame(scan.get(), packet.get())) >= 0) {
            if (packet->stream_index != stream_) {
                av_packet_unref(packet.get());
                continue;
            }
            const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : in_order ? packet->dts : AV_NOPTS_VALUE;
            const int flags = packet->flags;
            av_packet_unref(packet.get());
            if ((flags & AV_PKT_FLAG_CORRUPT) ||
                !read.add(ts, flags & AV_PKT_FLAG_KEY, flags & AV_PKT_FLAG_DISCARD))
                return false;
        }
        return err == AVERROR_EOF && take_map(read);
    }

    // The packets of the video stream in decoding order: presentation time, and whether
    // decoding can start there.
    struct FrameList {
        struct Entry {
            std::int64_t pts;
            bool start;
        };
        std::vector<Entry> entries;
        std::int64_t latest = std::numeric_limits<std::int64_t>::min();
        // False for a packet without a time. Discarded packets (decoded, never shown) are no frame.
        bool add(std::int64_t pts, bool key, bool discard) {
            if (pts == AV_NOPTS_VALUE) return false;
            // A key frame starts decoding only when nothing decoded before it is shown after it.
            if (!discard) entries.push_back({pts, key && latest < pts});
            latest = std::max(latest, pts);
            return true;
        }
    };

    // The frames in presentation order as the map, when every frame has its own time and the
    // first is the one decoded at open.
    bool take_map(FrameList& list) {
        auto& entries = list.entries;
        if (entries.empty()) return false;
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.pts < b.pts; });
        for (std::size_t i = 1; i < entries.size(); ++i)
            if (entries[i].pts == entries[i - 1].pts) return false;
        if (entries.front().pts != first_ts_) return false;
        map_pts_.clear();
        map_times_.clear();
        map_keys_.clear();
        for (const auto& e : entries) {
            // The times keep_time gives frames whose own times rise.
            const std::int64_t t = e.pts - origin_;
            map_times_.push_back(map_times_.empty() ? std::max<std::int64_t>(t, 0) : std::max(t, map_times_.back() + 1));
            if (e.start) map_keys_.push_back(static_cast<int>(map_pts_.size()));
            map_pts_.push_back(e.pts);
        }
        map_state_ = 1;
        return true;
    }

    // The number of frames the header declares for the video stream (from its duration), or -1
    // when it declares none or FFmpeg only estimates one.
    int declared_frames(const AVStream* st, AVRational fps) const {
        if (fps.num <= 0 || fps.den <= 0) return -1;
        double seconds = -1;
        if (st->duration != AV_NOPTS_VALUE && fmt_->duration_estimation_method == AVFMT_DURATION_FROM_STREAM) {
            seconds = st->duration * av_q2d(st->time_base);
        } else if (const AVDictionaryEntry* tag = av_dict_get(st->metadata, "DURATION", nullptr, 0)) {
            int h = 0, m = 0;
            double sec = 0;
            if (std::sscanf(tag->value, "%d:%d:%lf", &h, &m, &sec) == 3) seconds = h * 3600.0 + m * 60.0 + sec;
        }
        if (seconds < 0) return -1;
        return plausible_count(seconds * av_q2d(fps));
    }

    static std::int64_t timestamp_of(const AVFrame& frame) {
        return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
    }

    // Frame times go forward: a frame without one, or one out of order, follows the one before.
    void keep_time(int index, const AVFrame& frame) {
        const std::int64_t ts = timestamp_of(frame);
        std::int64_t t = ts != AV_NOPTS_VALUE ? ts - origin_ : last_time_ + frame_step_;
        if (index == 0) t = std::max<std::int64_t>(t, 0);
        else if (t <= last_time_) t = last_time_ + 1;
        last_time_ = t;
    }

    // The stream's time of every frame read so far, in order, for going back to a frame seen
    // before: the times must rise for a time to name one frame.
    void note_time(int index, const AVFrame& frame) {
        if (index != static_cast<int>(stream_times_.size())) return;
        const std::int64_t ts = timestamp_of(frame);
        if (ts == AV_NOPTS_VALUE || (!stream_times_.empty() && ts <= stream_times_.back())) times_rise_ = false;
        stream_times_.push_back(ts);
        kept_times_.push_back(last_time_);
    }

    // Goes back to the key frame at or before frame `index` by the frame's time, and returns that
    // frame's number with the frame pending; -1 when that can't be done exactly (the demuxer
    // can't seek, lands elsewhere, or the key frame's time names no frame seen before).
    int seek_by_time(int index) {
        if (!times_rise_ || index <= 0 || index >= static_cast<int>(stream_times_.size())) return -1;
        if (av_seek_frame(fmt_.get(), stream_, stream_times_[index], AVSEEK_FLAG_BACKWARD) < 0) return -1;
        restart_decoder();
        // Frames before the first key frame may lean on pictures from before the seek point.
        for (int skipped = 0; skipped < kMaxLeading; ++skipped) {
            FramePtr frame;
            try {
                frame = decode(index);
            } catch (const HostError&) {
                return -1;
            }
            if (!frame) return -1;
            if (!frame->key_frame) continue;
            const auto it = std::lower_bound(stream_times_.begin(), stream_times_.end(), timestamp_of(*frame));
            if (it == stream_times_.end() || *it != timestamp_of(*frame)) return -1;
            const int at = static_cast<int>(it - stream_times_.begin());
            if (at == 0 || at > index) return -1;
            pending_ = std::move(frame);
            last_time_ = kept_times_[at - 1];
            return at;
        }
        return -1;
    }

    // The next frame, or null at the end of the data. Damage that no good frame follows is
    // where a cut-off file ends: the frames before it are the input, with a notice, unless the
    // caller wants such input refused.
    FramePtr decode_or_end(int index) {
        try {
            return decode(index);
        } catch (const HostError& damage) {
            if (strict_) throw;
            // A read error that persists could go on for ever: past this many failures in a
            // row the damage is not taken for the end.
            constexpr int kTries = 64;
            for (int tries = 0; tries < kTries; ++tries) {
                FramePtr after;
                try {
                    after = decode(index);
                } catch (const HostError&) {
                    continue;
                }
                if (after || index == 0) throw damage;
                end_notice_ = std::string(damage.what()) + " and no good frame follows: the input ends at " +
                              frame_text(index - 1) + " (give --strict to refuse such input)";
                return nullptr;
            }
            throw;
        }
    }

    void open_stream() {
        codec_.reset();
        demux_watch_.reset();
        fmt_ = open_input_container(path_, &cut_off_);
        demux_watch_ = std::make_unique<LogWatch>(fmt_.get(), AV_LOG_WARNING);
        const AVCodec* decoder = nullptr;
        stream_ = av_find_best_stream(fmt_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream_ == AVERROR_STREAM_NOT_FOUND) throw HostError(path_ + " has no video stream; give a video file");
        // FFmpeg prefers real video to a still attached to the file, so this one is all there is.
        if (stream_ >= 0 && (fmt_->streams[stream_]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            throw HostError(path_ + " has no video stream, only an attached picture (cover art); give a video file");
        if (stream_ < 0 || decoder == nullptr) {
            const AVCodecID id = stream_ >= 0 ? fmt_->streams[stream_]->codecpar->codec_id : AV_CODEC_ID_NONE;
            throw HostError(path_ + ": no decoder for its video codec " + avcodec_get_name(id) +
                            "; convert the file with another program first");
        }
        // Audio is read along (and dropped) so that a file cut inside its data is told as cut.
        for (unsigned i = 0; i < fmt_->nb_streams; ++i)
            if (static_cast<int>(i) != stream_ && fmt_->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                fmt_->streams[i]->discard = AVDISCARD_ALL;
        codec_.reset(avcodec_alloc_context3(decoder));
        avcodec_parameters_to_context(codec_.get(), fmt_->streams[stream_]->codecpar);
        codec_->pkt_timebase = fmt_->streams[stream_]->time_base;
        // Decoding is deterministic: its threads change nothing but the time.
        codec_->thread_count = threads_;
        // Lossless codecs conceal damage (FFV1's slice checksums) and only log it: their errors
        // are watched, with slice threads so that the log names this context.
        watch_.reset();
        const AVCodecDescriptor* desc = avcodec_descriptor_get(decoder->id);
        if (desc != nullptr && (desc->props & AV_CODEC_PROP_LOSSLESS)) {
            codec_->thread_type = FF_THREAD_SLICE;
            watch_ = std::make_unique<LogWatch>(codec_.get());
        }
        const int err = avcodec_open2(codec_.get(), decoder, nullptr);
        if (err < 0) throw HostError(path_ + ": cannot open the " + decoder->name + " decoder (" + av_error_text(err) + ")");
        packet_.reset(av_packet_alloc());
        flushed_ = false;
        packets_sent_ = 0;
        damaged_.clear();
        other_cut_.clear();
    }

    // The next decoded frame, or null at the end.
    FramePtr decode(int index) {
        FramePtr frame(av_frame_alloc());
        for (;;) {
            const int got = avcodec_receive_frame(codec_.get(), frame.get());
            if (got == 0) {
                if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT))
                    throw HostError(path_ + ": " + frame_text(index) + " is corrupt (the decoder found damaged data)");
                if (watch_) {
                    const std::string logged = watch_->take();
                    if (!logged.empty())
                        throw HostError(path_ + ": " + frame_text(index) + " is corrupt (decoder: " + logged + ")");
                }
                return frame;
            }
            if (got == AVERROR_EOF) return nullptr;
            if (got != AVERROR(EAGAIN))
                throw HostError(path_ + ": " + frame_text(index) + " is corrupt or truncated (" + av_error_text(got) + ")");
            if (flushed_) return nullptr;
            feed(index);
        }
    }

    // Sends the next packet of the video stream to the decoder, or the end of the data.
    void feed(int index) {
        for (;;) {
            demux_watch_->take();
            const int err = av_read_frame(fmt_.get(), packet_.get());
            if (err == AVERROR_EOF) {
                // What the demuxer said on the way to the end tells a cut-off file.
                if (const std::string said = demux_watch_->take(); !said.empty()) cut_off_ = said;
                if (!damaged_.empty()) cut_off_ = damaged_;
                else if (!other_cut_.empty() && cut_off_.empty()) cut_off_ = other_cut_;
                avcodec_send_packet(codec_.get(), nullptr);
                flushed_ = true;
                return;
            }
            if (err < 0) throw HostError(path_ + ": read error at " + frame_text(index) + " (" + av_error_text(err) + ")");
            if (packet_->stream_index != stream_) {
                // The sound is copied from the same file: a cut-off file may end inside its data.
                other_cut_.clear();
                if (packet_->flags & AV_PKT_FLAG_CORRUPT) {
                    const char* kind = av_get_media_type_string(fmt_->streams[packet_->stream_index]->codecpar->codec_type);
                    other_cut_ = std::string("the last packet of ") + (kind ? kind : "other") + " stream " +
                                 std::to_string(packet_->stream_index) + " is cut short";
                }
                av_packet_unref(packet_.get());
                continue;
            }
            other_cut_.clear();
            const int at = std::max(index, packets_sent_);
            ++packets_sent_;
            if (!damaged_.empty()) {
                // Good data after the damage: not a cut-off end.
                av_packet_unref(packet_.get());
                throw HostError(path_ + ": " + damaged_ + " and the data goes on after it: the file is damaged");
            }
            if (truncated(*packet_)) {
                // Only the end of the data tells a cut-off file (the frames still in the decoder
                // are good) from damage in the middle, which the next packet would show.
                av_packet_unref(packet_.get());
                damaged_ = frame_text(at) + " is cut short";
                continue;
            }
            const int sent = avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                throw HostError(path_ + ": " + frame_text(at) + " is corrupt or truncated (" + av_error_text(sent) + ")");
            return;
        }
    }

    // A packet the demuxer marks as damaged, or a DV frame shorter than DV frames are (the raw
    // DV demuxer pads a cut-off last frame to full size, and the decoder conceals the rest).
    bool truncated(const AVPacket& p) {
        if (p.flags & AV_PKT_FLAG_CORRUPT) return true;
        if (fmt_->streams[stream_]->codecpar->codec_id != AV_CODEC_ID_DVVIDEO) return false;
        if (dv_frame_bytes_ == 0) dv_frame_bytes_ = p.size;
        if (p.size < dv_frame_bytes_) return true;
        const std::int64_t file_size = fmt_->pb != nullptr ? avio_size(fmt_->pb) : -1;
        return p.pos >= 0 && file_size > 0 && p.pos + p.size > file_size;
    }

    const AVFrame* convert(const AVFrame* frame) {
        const auto format = static_cast<AVPixelFormat>(frame->format);
        if (!sws_ || format != sws_format_) {
            sws_.reset(sws_getContext(width_, height_, format, width_, height_, target_, SWS_BICUBIC | SWS_ACCURATE_RND,
                                      nullptr, nullptr, nullptr));
            if (!sws_)
                throw HostError(path_ + ": cannot convert " + av_get_pix_fmt_name(format) + " to " +
                                av_get_pix_fmt_name(target_));
            const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
            sws_setColorspaceDetails(sws_.get(), coefficients, full_range(frame) ? 1 : 0, coefficients, 0, 0, 1 << 16,
                                     1 << 16);
            sws_format_ = format;
            converted_.reset(av_frame_alloc());
            converted_->format = target_;
            converted_->width = width_;
            converted_->height = height_;
            if (av_frame_get_buffer(converted_.get(), 0) < 0) throw HostError("out of memory converting frames");
        }
        sws_scale(sws_.get(), frame->data, frame->linesize, 0, height_, converted_->data, converted_->linesize);
        return converted_.get();
    }

    std::string path_;
    FieldOrder override_;
    InputContextPtr fmt_;
    CodecContextPtr codec_;
    std::unique_ptr<LogWatch> watch_;
    std::unique_ptr<LogWatch> demux_watch_;
    std::string cut_off_;  // the demuxer's message at the end of the data, if any
    std::string damaged_;  // a damaged packet met, not sent to the decoder: the error if data follows
    int dv_frame_bytes_ = 0;
    std::string other_cut_;  // the packet read last was another stream's, cut short
    PacketPtr packet_;
    int stream_ = -1;
    bool flushed_ = false;
    int packets_sent_ = 0;
    FramePtr pending_;
    bool strict_ = false;
    int threads_ = 0;
    std::string end_notice_;
    std::vector<std::string> notices_;
    std::int64_t origin_ = 0, frame_step_ = 1, last_time_ = 0, first_ts_ = 0;
    // The index of every frame, in presentation order: 0 not made yet, 1 made, -1 none.
    int map_state_ = 0;
    std::vector<std::int64_t> map_pts_, map_times_;  // each frame's stream time and kept time
    std::vector<int> map_keys_;                      // the frames decoding can start at
    std::vector<std::int64_t> stream_times_, kept_times_;  // per frame read: its stream time, last_time_
    bool times_rise_ = true;
    int width_ = 0, height_ = 0;
    bool fields_ = false;
    AVPixelFormat source_format_ = AV_PIX_FMT_NONE, target_ = AV_PIX_FMT_NONE;
    PlaneLayout layout_;
    SwsPtr sws_;
    AVPixelFormat sws_format_ = AV_PIX_FMT_NONE;
    FramePtr converted_;
};

// A FIFO, a pipe under /dev/fd or /dev/stdin, a device or a socket: what is read from it is gone,
// so it is opened once and read in order, as standard input is.
bool is_stream(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool starts_with_y4m_magic(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char magic[9] = {};
    const bool yes = std::fread(magic, 1, 9, f) == 9 && std::memcmp(magic, "YUV4MPEG2", 9) == 0;
    std::fclose(f);
    return yes;
}

// ---------------------------------------------------------------------------------------------
// A source's frames produced on a thread of its own, a few ahead of the caller, in the order
// and with the results (end, errors, times, layouts) the caller would have met on its own.

struct Produced {
    bool got = false;  // false: the end of the data, or `error`
    std::vector<PIXEL_YC> pixels;
    std::int64_t time = 0;
    std::optional<FrameLayout> layout;
    std::string end_notice;  // at the end
    std::exception_ptr error;
};

class DecodeAhead {
public:
    DecodeAhead(FrameSource& source, int first, int depth, std::size_t pixels)
        : source_(source), depth_(static_cast<std::size_t>(depth)), pixels_(pixels) {
        thread_ = start_thread([this, first] { run(first); });
    }
    ~DecodeAhead() { stop(); }
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // The next frame in order, once produced; `spare` is a picture buffer for reuse.
    Produced take(std::vector<PIXEL_YC>&& spare) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (spare.size() == pixels_) spares_.push_back(std::move(spare));
        changed_.wait(lock, [this] { return !ready_.empty(); });
        Produced p = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        return p;
    }

    // Waits for the frame in work (source.cancel() cuts a wait for data short), then leaves the
    // source to the caller.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void run(int index) {
        for (;; ++index) {
            std::vector<PIXEL_YC> picture;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return ready_.size() < depth_ || stopping_; });
                if (stopping_) return;
                if (!spares_.empty()) {
                    picture = std::move(spares_.back());
                    spares_.pop_back();
                }
            }
            picture.resize(pixels_);
            Produced p;
            try {
                p.got = source_.next(index, picture.data());
                if (p.got) {
                    p.time = source_.time_of(index);
                    p.layout = source_.last_layout();
                    p.pixels = std::move(picture);
                } else {
                    p.end_notice = source_.end_notice();
                }
            } catch (const ReadCancelled&) {
                return;
            } catch (...) {
                p.error = std::current_exception();
            }
            const bool last = !p.got;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ready_.push_back(std::move(p));
            }
            changed_.notify_all();
            if (last) return;
        }
    }

    FrameSource& source_;
    const std::size_t depth_, pixels_;
    std::deque<Produced> ready_;
    std::vector<std::vector<PIXEL_YC>> spares_;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

struct VideoReader::Impl {
    struct Slot {
        int frame = -1;
        unsigned long long used = 0;
        std::vector<PIXEL_YC> pixels;
        std::optional<FrameLayout> layout;
    };

    std::string path;
    VideoInfo info;
    std::string notice;
    std::unique_ptr<FrameSource> source;
    std::vector<Slot> slots;
    unsigned long long clock = 0;
    int next_index = 0;  // the frame the source produces next
    int seen = 0;        // frames known to exist
    bool end_known = false;
    int exact_count = -1;
    static constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();
    std::vector<std::int64_t> times;  // of the frames decoded so far, by number; kNoTime for the others
    Stats stats;
    std::string end_notice;  // the source's, as of the end met last
    int ahead_depth = 0;     // frames decoded ahead on a thread of their own; 0: none
    bool ahead_failed = false;  // an error came from the thread: on the caller's thread from then on
    std::unique_ptr<DecodeAhead> ahead;  // the source's while it runs

    ~Impl() {
        // A thread waiting for a pipe that has stalled would keep the program from ending.
        if (ahead) source->cancel();
    }

    // The source's next frame into `pixels`, from the thread when one decodes ahead.
    Produced produce(std::vector<PIXEL_YC>& pixels) {
        const std::size_t size = static_cast<std::size_t>(info.width) * info.height;
        if (!ahead && ahead_depth > 0 && !ahead_failed && source->decodes_ahead())
            ahead = std::make_unique<DecodeAhead>(*source, next_index, ahead_depth, size);
        if (ahead) {
            Produced p = ahead->take(std::move(pixels));
            if (p.got) {
                pixels.swap(p.pixels);
                return p;
            }
            ahead.reset();
            if (p.error) {
                ahead_failed = true;
                std::rethrow_exception(p.error);
            }
            return p;
        }
        pixels.resize(size);
        Produced p;
        p.got = source->next(next_index, pixels.data());
        if (p.got) {
            p.time = source->time_of(next_index);
            p.layout = source->last_layout();
        } else {
            p.end_notice = source->end_notice();
        }
        return p;
    }

    Slot* find(int n) {
        for (Slot& s : slots)
            if (s.frame == n) return &s;
        return nullptr;
    }

    // Decodes the source's next frame into the least recently used slot; null at the end.
    Slot* decode_next() {
        Slot* victim = &slots[0];
        for (Slot& s : slots) {
            if (s.frame < 0) {
                victim = &s;
                break;
            }
            if (s.used < victim->used) victim = &s;
        }
        victim->frame = -1;
        Produced p = produce(victim->pixels);
        if (!p.got) {
            end_known = true;
            exact_count = next_index;
            end_notice = p.end_notice;
            return nullptr;
        }
        if (next_index >= static_cast<int>(times.size())) times.resize(static_cast<std::size_t>(next_index) + 1, kNoTime);
        if (times[static_cast<std::size_t>(next_index)] == kNoTime) times[static_cast<std::size_t>(next_index)] = p.time;
        victim->frame = next_index++;
        victim->layout = p.layout;
        victim->used = ++clock;
        seen = std::max(seen, next_index);
        ++stats.frames_decoded;
        return victim;
    }

    // Far ahead: to the key frame at or before the first frame a filter's window around n
    // reads, when the index lists one past the frame decoded next.
    void jump_towards(int n) {
        const int wanted = std::max(n - kMaxRadius - 1, 0);
        if (source->key_frame_before(wanted) <= next_index) return;
        ahead.reset();
        const int at = source->seek_to_key(wanted);
        if (at >= 0) {
            next_index = at;
            seen = std::max(seen, at);
            ++stats.jumps;
            return;
        }
        // The data contradicts the index: back to where decoding was, to decode through.
        next_index = source->seek_back(next_index);
        ++stats.seeks;
    }

    // Frame n in the cache, decoding (and going back) as needed; null past the end.
    Slot* ensure(int n) {
        if (n < 0) return nullptr;
        if (Slot* s = find(n)) {
            s->used = ++clock;
            return s;
        }
        if (end_known && n >= exact_count) return nullptr;
        if (n > next_index + kMinPipeCache && source->seekable()) jump_towards(n);
        if (n < next_index) {
            // The thread's frames ahead are dropped; a pipe can't go back either way.
            if (source->seekable()) ahead.reset();
            const int at = source->seekable() ? source->seek_back(n) : -1;
            if (at < 0)
                throw HostError(path + ": frame " + std::to_string(n) + " is needed again but no longer held (" +
                                std::to_string(slots.size()) + " frames are kept and a pipe can't go back); raise the cache size");
            ++stats.seeks;
            next_index = at;
        }
        Slot* s = nullptr;
        while (next_index <= n) {
            s = decode_next();
            if (s == nullptr) return nullptr;
        }
        return s;
    }
};

VideoReader::VideoReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoReader::~VideoReader() = default;

std::unique_ptr<VideoReader> VideoReader::open(const InputOptions& options) {
    if (options.path.empty()) throw HostError("no input given", 2);
    auto impl = std::make_unique<Impl>();
    impl->path = options.path == "-" ? "standard input" : options.path;
    const bool pipe = options.path == "-" || is_stream(options.path);
    // Only a regular file is sniffed: the bytes a look at a stream takes would be lost to the reader.
    std::string format = options.format;
    if (format.empty()) format = pipe || starts_with_y4m_magic(options.path) ? "y4m" : "";
    if (format == "yc") {
        if (options.width <= 0 || options.height <= 0)
            throw HostError("raw yc input needs its picture size: give --width and --height", 2);
        impl->source = std::make_unique<YcSource>(options.path, options, &impl->info);
    } else if (format == "y4m") {
        try {
            impl->source = std::make_unique<Y4mSource>(options.path, options, &impl->info, &impl->notice);
        } catch (const HostError& e) {
            if (!pipe || !options.format.empty()) throw;
            throw HostError(std::string(e.what()) + " (a pipe or device is read as y4m: make it with ffmpeg ... -f "
                                                    "yuv4mpegpipe -, or give a file)",
                            e.exit_status());
        }
    } else if (format.empty()) {
        impl->source = std::make_unique<LibavSource>(options.path, options, &impl->info, &impl->notice);
    } else {
        throw HostError("unknown input format '" + format + "': use y4m or yc, or leave it to the file's content", 2);
    }
    if (impl->info.time_base_num <= 0 || impl->info.time_base_den <= 0) {
        impl->info.time_base_num = impl->info.fps_den;
        impl->info.time_base_den = impl->info.fps_num;
    }
    int capacity = std::max(options.cache_frames, 1);
    if (pipe) capacity = std::max(capacity, kMinPipeCache);
    impl->slots.resize(static_cast<std::size_t>(capacity));
    impl->stats.cache_capacity = capacity;
    return std::unique_ptr<VideoReader>(new VideoReader(std::move(impl)));
}

const VideoInfo& VideoReader::info() const { return impl_->info; }
const std::string& VideoReader::path() const { return impl_->path; }
std::string VideoReader::conversion_notice() const { return impl_->notice; }
std::string VideoReader::end_notice() const { return impl_->end_notice; }

void VideoReader::decode_ahead(int frames) {
    impl_->ahead_depth = std::max(frames, 0);
    if (frames <= 0) impl_->ahead.reset();
}

std::vector<std::string> VideoReader::notices() const {
    std::vector<std::string> all = impl_->source->open_notices();
    if (!impl_->notice.empty()) all.insert(all.begin(), impl_->notice);
    return all;
}
int VideoReader::width() const { return impl_->info.width; }
int VideoReader::height() const { return impl_->info.height; }

int VideoReader::frame_count() const {
    if (impl_->end_known) return impl_->exact_count;
    const int expected = impl_->info.frame_count >= 0 ? impl_->info.frame_count : kUnknownFrameCount;
    return std::max(expected, impl_->seen);
}

void VideoReader::read_frame(int n, PIXEL_YC* dst, int stride) {
    Impl::Slot* s = impl_->ensure(n);
    if (s == nullptr)
        throw HostError(impl_->path + ": frame " + std::to_string(n) + " is past the end of the clip (" +
                        std::to_string(impl_->exact_count) + " frames)");
    const int w = impl_->info.width, h = impl_->info.height;
    count_copy(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * stride, s->pixels.data() + static_cast<std::ptrdiff_t>(y) * w,
                    sizeof(PIXEL_YC) * w);
}

bool VideoReader::has_frame(int n) {
    if (n < 0) return false;
    if (impl_->end_known && n >= impl_->exact_count) return false;
    if (n < impl_->seen) return true;
    return impl_->ensure(n) != nullptr;
}

FrameLayout VideoReader::frame_layout(int n) {
    const Impl::Slot* s = impl_->info.mixed_layout ? impl_->ensure(n) : nullptr;
    if (s != nullptr && s->layout) return *s->layout;
    FrameLayout stream;
    stream.order = impl_->info.field_order;
    stream.chroma_fields = is_interlaced(stream.order);
    return stream;
}

bool VideoReader::end_known() const { return impl_->end_known; }

std::int64_t VideoReader::frame_time(int n) {
    if (!has_frame(n)) throw HostError(impl_->path + ": frame " + std::to_string(n) + " is past the end of the clip");
    if (static_cast<std::size_t>(n) < impl_->times.size() && impl_->times[static_cast<std::size_t>(n)] != Impl::kNoTime)
        return impl_->times[static_cast<std::size_t>(n)];
    // Jumped over: the index knows it, else the frame is decoded.
    if (const auto t = impl_->source->indexed_time(n)) return *t;
    if (impl_->ensure(n) == nullptr) throw HostError(impl_->path + ": frame " + std::to_string(n) + " is past the end of the clip");
    return impl_->times[static_cast<std::size_t>(n)];
}

int VideoReader::first_frame_where(const std::function<bool(std::int64_t)>& before) {
    // Within the first seconds decoding is quicker than making the index from the packets.
    constexpr int kWalk = 64;
    int n = 0;
    while (n < kWalk && has_frame(n) && before(frame_time(n))) ++n;
    if (n < kWalk || !has_frame(n)) return n;
    // By the index, without decoding the frames before it.
    if (const int indexed = impl_->source->indexed_frames(); indexed > 0) {
        int lo = 0, hi = indexed;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (before(*impl_->source->indexed_time(mid))) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }
    while (has_frame(n) && before(frame_time(n))) ++n;
    return n;
}

VideoReader::Stats VideoReader::stats() const {
    Stats s = impl_->stats;
    s.frames_cached = 0;
    for (const Impl::Slot& slot : impl_->slots)
        if (slot.frame >= 0) ++s.frames_cached;
    return s;
}

}  // namespace quenlor::app
