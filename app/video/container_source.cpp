#include "video/container_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <vector>

#include "video/ffmpeg_util.h"
#include "video/pixel_layout.h"
#include "video/yc_convert.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace quenlor::app {

namespace {

// Codes that span the whole range: tagged so, or a JPEG-range format.
bool full_range(const AVFrame* frame) {
    return frame->color_range == AVCOL_RANGE_JPEG || is_full_range_format(static_cast<AVPixelFormat>(frame->format));
}

class ContainerSource : public FrameSource {
public:
    ContainerSource(const std::string& path, const InputOptions& options, VideoInfo* info, std::string* notice)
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
            mapped = pixel_format_name(chroma_family(layout_), layout_.bit_depth);
            *notice = path_ + ": the alpha plane of " + source_name + " is dropped";
        } else if (target_ != source_format_ || full_range(f)) {
            *notice = path_ + ": converting " + source_name + (full_range(f) ? " (full range)" : "") + " to " + mapped +
                      " before filtering";
        }
        info->pixel_format = mapped;
        info->bit_depth = layout_.bit_depth;
        info->chroma = chroma_family(layout_);
        info->chroma_location = chroma_location_name(f->chroma_location != AVCHROMA_LOC_UNSPECIFIED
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
        declared_frames_ = info->frame_count;
        fps_ = fps;
        if (info->frame_count < 0 && fps.num > 0) {
            // Only an estimate (from the bit rate, say).
            if (st->duration != AV_NOPTS_VALUE)
                info->frame_count = plausible_count(st->duration * av_q2d(st->time_base) * av_q2d(fps));
            else if (fmt_->duration != AV_NOPTS_VALUE)
                info->frame_count = plausible_count(fmt_->duration / double(AV_TIME_BASE) * av_q2d(fps));
            info->frame_count_estimated = info->frame_count >= 0;
        }
    }

    bool next(int index, PIXEL_YC* dst, int stride) override {
        FramePtr frame = pending_ ? std::move(pending_) : decode_or_end(index);
        if (frame) {
            keep_time(index, *frame);
            note_time(index, *frame);
            // A frame where the index puts another (two frames at one time, which an index of
            // times lists once) shows the index wrong: it is not used from here on.
            if (map_state_ > 0 && static_cast<std::size_t>(index) < map_pts_.size() &&
                timestamp_of(*frame) != map_pts_[static_cast<std::size_t>(index)])
                map_state_ = -1;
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
        planes_to_yc(layout_, planes, width_, height_, fields_, dst, stride, thread_pool());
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

    int packet_passes() const override { return packet_passes_; }

    int indexed_frames(bool read_packets) override {
        return build_map(read_packets) ? static_cast<int>(map_times_.size()) : -1;
    }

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
        if (cued_) take_cued();
        if (av_seek_frame(fmt_.get(), stream_, map_pts_[static_cast<std::size_t>(key)], AVSEEK_FLAG_BACKWARD) < 0)
            return map_failed();
        restart_decoder();
        // The demuxer lands on this key frame or one before it.
        FramePtr frame = first_key_frame(index);
        if (!frame) return map_failed();
        const std::int64_t ts = timestamp_of(*frame);
        const auto it = std::lower_bound(map_pts_.begin(), map_pts_.end(), ts);
        if (it == map_pts_.end() || *it != ts) return map_failed();
        const int at = static_cast<int>(it - map_pts_.begin());
        if (at > index) return map_failed();
        pending_ = std::move(frame);
        last_time_ = at > 0 ? map_times_[static_cast<std::size_t>(at) - 1] : 0;
        return at;
    }

private:
    // Frames decoded after a seek before the key frame it went to, at most.
    static constexpr int kMaxLeading = 64;

    int map_failed() {
        map_state_ = -1;
        pending_.reset();
        return -1;
    }

    // The context whose demuxer has read the cues replaces the source's, which would read them
    // all again at its first seek. Only between frames: no thread is reading from either.
    void take_cued() {
        demux_watch_.reset();
        fmt_ = std::move(cued_);
        for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
            const bool read = static_cast<int>(i) == stream_ || fmt_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
            fmt_->streams[i]->discard = read ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        demux_watch_ = std::make_unique<LogWatch>(fmt_.get(), AV_LOG_WARNING);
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
    // Without read_packets only the container's own index is tried, and a pass over the packets
    // is left for later.
    bool build_map(bool read_packets = true) {
        if (map_state_ != 0) return map_state_ > 0;
        if (!read_packets && listing_failed_) return false;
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
        const int entries =
            container != "matroska,webm" && in_order && !listing_failed_ ? avformat_index_get_entries_count(st) : 0;
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(st, i);
            if (e == nullptr || e->size <= 0 || !listed.add(e->timestamp, e->flags & AVINDEX_KEYFRAME,
                                                            e->flags & AVINDEX_DISCARD_FRAME)) {
                listed = FrameList();
                break;
            }
        }
        if (entries > 0 && take_map(listed)) return true;
        // Matroska's cues list key frames; where every frame is one and each is listed, they
        // number the frames without reading a packet.
        FrameList cued;
        if (container == "matroska,webm" && !listing_failed_ && cues_list_every_frame(scan.get(), &cued) &&
            take_map(cued)) {
            cued_ = std::move(scan);
            return true;
        }
        listing_failed_ = true;
        if (!read_packets) {
            map_state_ = 0;
            return false;
        }
        if (container == "matroska,webm") {
            // The cues were read by a seek: the packets are read from a fresh start.
            try {
                scan = open_input_container(path_);
            } catch (const HostError&) {
                return false;
            }
            for (unsigned i = 0; i < scan->nb_streams; ++i)
                if (static_cast<int>(i) != stream_) scan->streams[i]->discard = AVDISCARD_ALL;
        }

        ++packet_passes_;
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

    // Whether a Matroska file's cues list every frame of the video stream, in `list`: each a key
    // frame, the first the one decoded at open, one frame's time apart at the stream's rate, as
    // many as the stream's declared length holds. A frame the cues leave out (a predicted frame,
    // one dropped from a constant rate, a sparser listing) leaves a gap of two frames' time or
    // more, or a count short of the length; a variable rate shows in the gaps or the count:
    // then the packets decide.
    bool cues_list_every_frame(AVFormatContext* scan, FrameList* list) const {
        if (declared_frames_ < 2 || fps_.num <= 0 || fps_.den <= 0) return false;
        // The demuxer reads the cues at the first seek.
        if (av_seek_frame(scan, stream_, first_ts_, AVSEEK_FLAG_BACKWARD) < 0) return false;
        AVStream* st = scan->streams[stream_];
        const int entries = avformat_index_get_entries_count(st);
        if (entries != declared_frames_) return false;
        const double step = av_q2d(av_inv_q(fps_)) / av_q2d(st->time_base);  // one frame, in stream ticks
        std::int64_t before = 0;
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(st, i);
            if (e == nullptr || !(e->flags & AVINDEX_KEYFRAME) || (e->flags & AVINDEX_DISCARD_FRAME)) return false;
            const double gap = double(e->timestamp - before);
            if (i == 0 ? e->timestamp != first_ts_ : gap <= 0.5 * step || gap >= 1.5 * step) return false;
            if (!list->add(e->timestamp, true, false)) return false;
            before = e->timestamp;
        }
        return true;
    }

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
        FramePtr frame = first_key_frame(index);
        if (!frame) return -1;
        const auto it = std::lower_bound(stream_times_.begin(), stream_times_.end(), timestamp_of(*frame));
        if (it == stream_times_.end() || *it != timestamp_of(*frame)) return -1;
        const int at = static_cast<int>(it - stream_times_.begin());
        if (at == 0 || at > index) return -1;
        pending_ = std::move(frame);
        last_time_ = kept_times_[at - 1];
        return at;
    }

    // After a seek: the first key frame decoded, or null when decoding fails or finds none within
    // kMaxLeading frames. The pictures decoded before it (an open group's leading pictures, which
    // may lean on pictures from before the seek point) are dropped.
    FramePtr first_key_frame(int index) {
        for (int skipped = 0; skipped < kMaxLeading; ++skipped) {
            FramePtr frame;
            try {
                frame = decode(index);
            } catch (const HostError&) {
                return nullptr;
            }
            if (!frame) return nullptr;
            if (frame->key_frame) return frame;
        }
        return nullptr;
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
    // The decoding thread checks its frames against the map while the caller may make it: the
    // map is written before the state says it is made, and not changed after.
    std::atomic<int> map_state_{0};
    std::vector<std::int64_t> map_pts_, map_times_;  // each frame's stream time and kept time
    std::vector<int> map_keys_;                      // the frames decoding can start at
    std::vector<std::int64_t> stream_times_, kept_times_;  // per frame read: its stream time, last_time_
    int declared_frames_ = -1;  // the length the header declares, or -1
    AVRational fps_{0, 1};
    int packet_passes_ = 0;
    bool listing_failed_ = false;  // the container's own index lists not every frame
    InputContextPtr cued_;         // a context whose demuxer has read the cues, until the first jump
    bool times_rise_ = true;
    int width_ = 0, height_ = 0;
    bool fields_ = false;
    AVPixelFormat source_format_ = AV_PIX_FMT_NONE, target_ = AV_PIX_FMT_NONE;
    PlaneLayout layout_;
    SwsPtr sws_;
    AVPixelFormat sws_format_ = AV_PIX_FMT_NONE;
    FramePtr converted_;
};


}  // namespace

std::unique_ptr<FrameSource> open_container_source(const std::string& path, const InputOptions& options, VideoInfo* info,
                                                   std::string* notice) {
    return std::make_unique<ContainerSource>(path, options, info, notice);
}

}  // namespace quenlor::app
