#include "video/container_sink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "video/audio_transcoder.h"
#include "video/ffmpeg_util.h"
#include "video/subtitle_transcoder.h"
#include "video/yc_convert.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace quenlor::app {

namespace {

struct OutputContextDeleter {
    void operator()(AVFormatContext* c) const {
        if (c->pb != nullptr && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

struct DictionaryGuard {
    AVDictionary* d = nullptr;
    ~DictionaryGuard() { av_dict_free(&d); }
};

// A seekable output that keeps nothing, for trial headers: muxers such as MP4's insist on
// seeking, and none reads back what it wrote before the trailer.
struct CountingSink {
    int64_t position = 0, size = 0;

    static int write(void* opaque, std::uint8_t*, int bytes) {
        auto* s = static_cast<CountingSink*>(opaque);
        s->position += bytes;
        s->size = std::max(s->size, s->position);
        return bytes;
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* s = static_cast<CountingSink*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return s->size;
            case SEEK_SET: break;
            case SEEK_CUR: offset += s->position; break;
            case SEEK_END: offset += s->size; break;
            default: return AVERROR(EINVAL);
        }
        if (offset < 0) return AVERROR(EINVAL);
        s->position = offset;
        return offset;
    }
};

AVIOContext* open_counting_sink() {
    constexpr int kBufferSize = 4096;
    auto sink = std::make_unique<CountingSink>();
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (buffer == nullptr) return nullptr;
    AVIOContext* pb = avio_alloc_context(buffer, kBufferSize, 1, sink.get(), nullptr, &CountingSink::write,
                                         &CountingSink::seek);
    if (pb == nullptr) {
        av_free(buffer);
        return nullptr;
    }
    sink.release();  // owned by pb from here, freed by TrialContextDeleter
    pb->seekable = AVIO_SEEKABLE_NORMAL;
    return pb;
}

// Frees a trial output context and its counting sink.
struct TrialContextDeleter {
    void operator()(AVFormatContext* c) const {
        if (AVIOContext* pb = c->pb) {
            delete static_cast<CountingSink*>(pb->opaque);
            av_freep(&pb->buffer);
            avio_context_free(&pb);
            c->pb = nullptr;
        }
        avformat_free_context(c);
    }
};

class ContainerSink : public FrameSink {
public:
    ContainerSink(const std::string& path, const std::string& format, const OutputOptions& options, const VideoInfo& like,
              const VideoReader* copy_from, std::vector<std::string>* notices)
        : path_(path), like_(like), part_start_(options.part_start), part_end_(options.part_end) {
        quiet_ffmpeg_by_default();
        AVFormatContext* raw = nullptr;
        const std::string& name = options.name.empty() ? path : options.name;
        const AVOutputFormat* guessed = format.empty() ? av_guess_format(nullptr, name.c_str(), nullptr) : nullptr;
        if (format.empty() && guessed == nullptr)
            throw HostError("cannot tell the output format from '" + name +
                            "'; end the name in .mkv, .avi, .mov, .mp4, .y4m or .yc, or give the format", 2);
        // .mpg and .vob with the default encoder are DVD video wherever the pictures fit DVD's
        // sizes and rates: what authoring programs take. Otherwise plain MPEG-2, with the reason.
        const bool default_mpeg2 = options.codec.empty() || options.codec == "mpeg2video";
        if (default_mpeg2 && (format == "dvd" || (guessed != nullptr && is_mpeg_program_stream(guessed)))) {
            const std::string misfit = dvd_misfit(like);
            if (misfit.empty()) {
                dvd_ = true;
                guessed = av_guess_format("dvd", nullptr, nullptr);
            } else if (options.codec.empty()) {
                notices->push_back(path_ + ": not DVD video (" + misfit +
                                   "; DVD takes 720x480, 704x480, 352x480 or 352x240 at 29.97 frames/s and 720x576, "
                                   "704x576, 352x576 or 352x288 at 25): writing plain MPEG-2");
            }
        }
        avformat_alloc_output_context2(&raw, guessed, format.empty() ? nullptr : format.c_str(), path.c_str());
        if (raw == nullptr) {
            if (!format.empty()) throw HostError("unknown output format '" + format + "'; `ffmpeg -formats` lists them", 2);
            throw HostError("cannot tell the output format from '" + name +
                            "'; end the name in .mkv, .avi, .mov, .mp4, .y4m or .yc, or give the format", 2);
        }
        oc_.reset(raw);
        // The same input and settings give the same bytes (no random stream IDs, no library
        // versions), for archives that check their files' fixity.
        oc_->flags |= AVFMT_FLAG_BITEXACT;
        const AVOutputFormat* ofmt = oc_->oformat;
        check_video_format(ofmt, path_);

        if (!options.audio_codec.empty() && options.audio_codec != "copy") {
            const AVCodec* audio = avcodec_find_encoder_by_name(options.audio_codec.c_str());
            if (audio == nullptr || audio->type != AVMEDIA_TYPE_AUDIO)
                throw HostError("unknown audio encoder '" + options.audio_codec +
                                "'; `ffmpeg -encoders` lists them, and copy keeps the input's audio", 2);
            if (avformat_query_codec(ofmt, audio->id, FF_COMPLIANCE_NORMAL) == 0)
                throw HostError(path_ + ": the " + ofmt->name + " format can't hold " + audio->name +
                                " audio; choose another audio encoder or container", 2);
        }
        if (dvd_) {
            // DVD's packs and mux rate.
            oc_->packet_size = 2048;
            av_opt_set_int(oc_->priv_data, "muxrate", 10080000, 0);
        }
        const AVCodec* encoder = choose_encoder(options, notices);
        setup_encoder(encoder, options, notices);
        if (copy_from != nullptr) add_copied_streams(*copy_from, options.audio_codec, notices);

        if (!(ofmt->flags & AVFMT_NOFILE)) {
            const int err = avio_open(&oc_->pb, path_.c_str(), AVIO_FLAG_WRITE);
            if (err < 0) throw HostError("cannot create " + path_ + ": " + av_error_text(err));
        }
        const int err = avformat_write_header(oc_.get(), nullptr);
        if (err < 0) throw HostError("cannot write " + path_ + ": " + av_error_text(err));
    }

    bool keeps_times() const override { return true; }
    void end_part_at(double seconds) override { part_end_ = seconds; }

    void write(const PIXEL_YC* pixels, int stride, std::int64_t time, const FrameLayout* layout) override {
        if (av_frame_make_writable(mapped_.get()) < 0) throw HostError("out of memory writing frames");
        PlaneRefs planes;
        for (int i = 0; i < 3; ++i) {
            planes.data[i] = mapped_->data[i];
            planes.linesize[i] = mapped_->linesize[i];
        }
        // A frame of a mixed stream goes as its own layout says, marked so in the encoded frame.
        const FieldOrder order = like_.mixed_layout && layout != nullptr ? layout->order : like_.field_order;
        const bool fields = like_.mixed_layout && layout != nullptr ? layout->chroma_fields : is_interlaced(order);
        yc_to_planes(layout_, pixels, stride, like_.width, like_.height, fields, planes, thread_pool());
        AVFrame* frame = mapped_.get();
        if (sws_) {
            if (av_frame_make_writable(encoded_.get()) < 0) throw HostError("out of memory writing frames");
            sws_scale(sws_.get(), mapped_->data, mapped_->linesize, 0, like_.height, encoded_->data, encoded_->linesize);
            frame = encoded_.get();
        }
        // In the encoder's time base (the frame-rate grid for the encoders that need one), never
        // two on one point; after the lead of copied streams that start before the video.
        std::int64_t pts = av_rescale_q_rnd(time, time_base_of(like_), enc_->time_base,
                                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)) +
                           lead_;
        if (frames_ > 0 && pts <= last_pts_) pts = last_pts_ + 1;
        if (repeat_to_fill_ && frames_ > 0) {
            // The film's cadence made explicit: the picture before is shown again in the slots the
            // repeated fields filled.
            while (last_pts_ + 1 < pts) {
                last_sent_->pts = ++last_pts_;
                ++repeated_;
                encode(last_sent_);
            }
        }
        if (frames_ == 0) first_pts_ = pts;
        last_pts_ = pts;
        frame->pts = pts;
        frame->pkt_duration = frame_ticks_;
        frame->interlaced_frame = is_interlaced(order) ? 1 : 0;
        frame->top_field_first = order == FieldOrder::kTopFirst ? 1 : 0;
        frame->sample_aspect_ratio = enc_->sample_aspect_ratio;
        pump_copies(pts * av_q2d(enc_->time_base));
        ++frames_;
        last_sent_ = frame;
        encode(frame);
    }

    std::string timing_notice() const override {
        if (repeated_ == 0) return "";
        return path_ + ": the input is film with repeat-field flags (soft telecine), which this encoder can't write: " +
               "written at " + rate_text(enc_->framerate) + " frames/s with " + std::to_string(repeated_) +
               " pictures shown twice where the input repeats fields, so that length and sound stay as they were";
    }

    void finish() override {
        if (repeat_to_fill_ && last_sent_ != nullptr) {
            // The last picture's repeated field is past its time: five frames for every four
            // film pictures, so that the length stays the film's.
            const std::int64_t end = first_pts_ + (frames_ * 5 + 2) / 4;
            while (last_pts_ + 1 < end) {
                last_sent_->pts = ++last_pts_;
                ++repeated_;
                encode(last_sent_);
            }
        }
        encode(nullptr);
        // The copied streams are copied whole, also where they run on after the last picture.
        pump_copies(std::numeric_limits<double>::infinity());
        for (const auto& t : transcoders_)
            if (t) t->finish();
        const int err = av_write_trailer(oc_.get());
        if (err < 0) throw HostError("cannot write " + path_ + ": " + av_error_text(err));
        if (oc_->pb != nullptr && !(oc_->oformat->flags & AVFMT_NOFILE)) {
            const int closed = avio_closep(&oc_->pb);
            if (closed < 0) throw HostError("cannot write " + path_ + ": " + av_error_text(closed));
        }
    }

private:
    const AVCodec* choose_encoder(const OutputOptions& options, std::vector<std::string>* notices) {
        const AVOutputFormat* ofmt = oc_->oformat;
        const AVCodec* encoder = nullptr;
        if (!options.codec.empty()) {
            encoder = avcodec_find_encoder_by_name(options.codec.c_str());
            if (encoder == nullptr || encoder->type != AVMEDIA_TYPE_VIDEO)
                throw HostError("unknown video encoder '" + options.codec + "'; `ffmpeg -encoders` lists them", 2);
        } else if (is_mpeg_program_stream(ofmt)) {
            // What DVD players read; the muxer's own default, MPEG-1, can't take interlacing.
            encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
        } else if (holds(AV_CODEC_ID_FFV1)) {
            encoder = avcodec_find_encoder(AV_CODEC_ID_FFV1);
        } else {
            encoder = avcodec_find_encoder(ofmt->video_codec);
            if (encoder == nullptr)
                throw HostError(path_ + ": no encoder for the " + ofmt->name + " format; give one with the codec option", 2);
            notices->push_back(path_ + ": " + ofmt->name + " can't hold the lossless FFV1; encoding with " + encoder->name +
                               " (choose another encoder with the codec option)");
        }
        if (!holds(encoder->id))
            throw HostError(path_ + ": the " + ofmt->name + " format can't hold " + encoder->name +
                            "; choose another encoder or container", 2);
        return encoder;
    }

    // Encoders that code the frame rate and take pictures on its grid only.
    static bool needs_rate_grid(AVCodecID id) {
        for (AVCodecID grid : {AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_DVVIDEO, AV_CODEC_ID_MPEG4,
                               AV_CODEC_ID_H263, AV_CODEC_ID_H263P, AV_CODEC_ID_MSMPEG4V2, AV_CODEC_ID_MSMPEG4V3,
                               AV_CODEC_ID_WMV1, AV_CODEC_ID_WMV2, AV_CODEC_ID_FLV1})
            if (id == grid) return true;
        return false;
    }

    static std::string rate_text(AVRational r) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", av_q2d(r));
        return text;
    }

    // Why pictures like `like` can't be DVD video, or "" when they can.
    static std::string dvd_misfit(const VideoInfo& like) {
        const AVRational rate = like.soft_telecine ? AVRational{30000, 1001} : AVRational{like.fps_num, like.fps_den};
        const bool ntsc = av_cmp_q(rate, AVRational{30000, 1001}) == 0, pal = av_cmp_q(rate, AVRational{25, 1}) == 0;
        const int lines = ntsc ? 480 : 576;
        const bool size = (like.width == 720 || like.width == 704 || like.width == 352) && like.height == lines;
        const bool half = like.width == 352 && like.height == lines / 2;
        if ((ntsc || pal) && (size || half)) return "";
        return std::to_string(like.width) + "x" + std::to_string(like.height) + " at " + rate_text(rate) + " frames/s";
    }

    static bool is_mpeg_program_stream(const AVOutputFormat* f) {
        for (const char* name : {"mpeg", "vob", "dvd", "svcd", "vcd"})
            if (std::strcmp(f->name, name) == 0) return true;
        return false;
    }

    // Whether the output format takes video of this codec. FFmpeg's codec tables say no to
    // some that the muxer writes well (FFV1 in QuickTime); a trial header settles those.
    bool holds(AVCodecID codec) const {
        const int answer = avformat_query_codec(oc_->oformat, codec, FF_COMPLIANCE_NORMAL);
        if (answer != 0 || (oc_->oformat->flags & AVFMT_NOFILE)) return answer != 0;
        AVCodecParameters* par = avcodec_parameters_alloc();
        if (par == nullptr) return false;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = codec;
        par->width = like_.width;
        par->height = like_.height;
        const bool ok = header_accepts(par, AVRational{like_.fps_den, like_.fps_num}, nullptr);
        avcodec_parameters_free(&par);
        return ok;
    }

    void setup_encoder(const AVCodec* encoder, const OutputOptions& options, std::vector<std::string>* notices) {
        AVPixelFormat wanted = output_pixel_format(options, like_);
        if (options.pixel_format.empty() && is_mpeg_program_stream(oc_->oformat) && encoder->id == AV_CODEC_ID_MPEG2VIDEO &&
            wanted != AV_PIX_FMT_YUV420P) {
            // DVD players decode MPEG-2 in 4:2:0 only.
            notices->push_back(path_ + ": MPEG-2 for DVD players is 4:2:0: converting " + av_get_pix_fmt_name(wanted) +
                               " to yuv420p (--pix-fmt chooses another)");
            wanted = AV_PIX_FMT_YUV420P;
        }
        if (options.pixel_format.empty() && encoder->id == AV_CODEC_ID_MJPEG) {
            // MJPEG is full range by standard (FFmpeg's encoder refuses the rest): the nearest
            // full-range layout it takes.
            const PlaneLayout l = layout_of(wanted);
            const AVPixelFormat full = l.shift_x == 0 ? AV_PIX_FMT_YUVJ444P : l.shift_y ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUVJ422P;
            notices->push_back(path_ + ": MJPEG pictures are full range: converting " + av_get_pix_fmt_name(wanted) + " to " +
                               av_get_pix_fmt_name(full) + " (--pix-fmt chooses another)");
            wanted = full;
        }
        const AVPixelFormat map_format = mappable(wanted) ? wanted : conversion_target(wanted);
        AVPixelFormat enc_format = wanted;
        if (encoder->pix_fmts != nullptr) {
            bool supported = false;
            for (const AVPixelFormat* p = encoder->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) supported |= *p == wanted;
            if (!supported) {
                enc_format = avcodec_find_best_pix_fmt_of_list(encoder->pix_fmts, wanted, 0, nullptr);
                notices->push_back(path_ + ": " + encoder->name + " can't take " + av_get_pix_fmt_name(wanted) +
                                   "; converting to " + av_get_pix_fmt_name(enc_format));
            }
        }
        layout_ = layout_of(map_format);
        if (encoder->id == AV_CODEC_ID_H264 && enc_format != AV_PIX_FMT_YUV420P && options.pixel_format.empty())
            notices->push_back(path_ + ": H.264 in " + av_get_pix_fmt_name(enc_format) +
                               " keeps the input's chroma and depth, but most players and devices decode only 8-bit "
                               "4:2:0: --pix-fmt yuv420p gives a file they play");

        enc_.reset(avcodec_alloc_context3(encoder));
        enc_->width = like_.width;
        enc_->height = like_.height;
        AVRational rate{like_.fps_num, like_.fps_den};
        if (like_.soft_telecine && needs_rate_grid(encoder->id)) {
            // MPEG-2 from FFmpeg carries no repeat-field flags: the display rate, with the
            // pictures the flags repeat shown again.
            rate = AVRational{30000, 1001};
            repeat_to_fill_ = true;
        }
        enc_->framerate = rate;
        // Each picture keeps its time as finely as the input gives it, where the encoder and the
        // container take any time (AVI counts frames; MPEG and DV encoders code the rate).
        const bool grid = needs_rate_grid(encoder->id) || std::strcmp(oc_->oformat->name, "avi") == 0;
        enc_->time_base = grid ? av_inv_q(rate) : time_base_of(like_);
        frame_ticks_ = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), enc_->time_base));
        enc_->sample_aspect_ratio = like_.sar_num > 0 ? AVRational{like_.sar_num, like_.sar_den} : AVRational{0, 1};
        if (dvd_) {
            // DVD video is shown at 4:3 or 16:9: the nearest, 4:3 when the input does not say.
            const double shown = like_.sar_num > 0 ? like_.width * av_q2d(enc_->sample_aspect_ratio) / like_.height : 4.0 / 3;
            const AVRational dar = std::abs(shown - 16.0 / 9) < std::abs(shown - 4.0 / 3) ? AVRational{16, 9} : AVRational{4, 3};
            av_reduce(&enc_->sample_aspect_ratio.num, &enc_->sample_aspect_ratio.den,
                      static_cast<int64_t>(dar.num) * like_.height, static_cast<int64_t>(dar.den) * like_.width, 1 << 16);
            if (std::abs(shown / av_q2d(dar) - 1) > 0.02)
                notices->push_back(path_ + ": DVD video is shown at 4:3 or 16:9: the picture, " +
                                   (like_.sar_num > 0 ? "shown at " + rate_text(AVRational{static_cast<int>(shown * 1000), 1000}) + ":1"
                                                      : std::string("of unknown shape")) +
                                   ", is marked " + std::to_string(dar.num) + ":" + std::to_string(dar.den));
        }
        enc_->pix_fmt = enc_format;
        enc_->field_order = to_av_field_order(like_.field_order);
        full_range_ = is_full_range_format(enc_format);
        enc_->color_range = full_range_ ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        enc_->chroma_sample_location = chroma_location_of(like_.chroma_location);
        enc_->color_primaries = static_cast<AVColorPrimaries>(like_.color_primaries);
        enc_->color_trc = static_cast<AVColorTransferCharacteristic>(like_.color_transfer);
        enc_->colorspace = static_cast<AVColorSpace>(like_.color_matrix);
        // Interlaced coding where the encoder has it; the others (MJPEG) code whole frames.
        const bool codes_fields = encoder->id == AV_CODEC_ID_MPEG2VIDEO || encoder->id == AV_CODEC_ID_MPEG4 ||
                                  encoder->id == AV_CODEC_ID_H264;
        if (is_interlaced(like_.field_order) && codes_fields)
            enc_->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        enc_->flags |= AV_CODEC_FLAG_BITEXACT;
        if (oc_->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Threads only where they can't change the stream: frame threads of encoders that code
        // each frame alone, and FFV1, whose slices follow the picture size. The others (x264's
        // threads, the MPEG encoders' slices) code differently with each count, so one thread
        // keeps the output the same on every machine; --codec-opt threads=N overrides.
        const bool threads_keep_stream =
            encoder->id == AV_CODEC_ID_FFV1 || (encoder->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0;
        enc_->thread_count = threads_keep_stream ? 0 : 1;

        DictionaryGuard dict;
        for (const auto& [key, value] : options.codec_options) av_dict_set(&dict.d, key.c_str(), value.c_str(), 0);
        if (std::strcmp(encoder->name, "libx264") == 0 && is_interlaced(like_.field_order) &&
            av_dict_get(dict.d, "x264-params", nullptr, 0) == nullptr) {
            // The wrapper passes no field order to x264, whose default, top first, then shows in
            // the stream; the frames' own flags are right either way.
            av_dict_set(&dict.d, "x264-params", like_.field_order == FieldOrder::kTopFirst ? "tff=1" : "bff=1", 0);
        }
        if (encoder->id == AV_CODEC_ID_FFV1) {
            // Intra-only with slice checksums: any frame decodes alone and damage is detected.
            for (const char* key : {"level", "slicecrc", "g"})
                if (av_dict_get(dict.d, key, nullptr, 0) == nullptr)
                    av_dict_set(&dict.d, key, std::strcmp(key, "level") == 0 ? "3" : "1", 0);
        }
        if (dvd_) {
            // Within DVD's limits: 9.8 Mbit/s at most for the video, a 224 KiB buffer, groups of
            // pictures of 18 frames (NTSC) or 15 (PAL) at most.
            const bool pal = like_.fps_num == 25 && like_.fps_den == 1;
            for (const auto& [key, value] : {std::pair<const char*, const char*>{"b", "8000k"}, {"maxrate", "9000k"},
                                             {"minrate", "0"}, {"bufsize", "1835008"}, {"g", pal ? "15" : "18"}})
                if (av_dict_get(dict.d, key, nullptr, 0) == nullptr) av_dict_set(&dict.d, key, value, 0);
        } else if ((encoder->id == AV_CODEC_ID_MPEG2VIDEO || encoder->id == AV_CODEC_ID_MPEG1VIDEO) &&
            av_dict_get(dict.d, "b", nullptr, 0) == nullptr) {
            // Constant quality near transparent, instead of the encoder's 200 kbit/s.
            enc_->flags |= AV_CODEC_FLAG_QSCALE;
            enc_->global_quality = FF_QP2LAMBDA * 2;
        }
        int err = 0;
        std::string why;
        {
            // The encoder says why it refuses only in the log.
            LogWatch watch(enc_.get());
            err = avcodec_open2(enc_.get(), encoder, &dict.d);
            why = watch.take();
        }
        if (err < 0) {
            // The user's choices are usage errors; a default that does not fit is a failed run.
            const bool chosen = !options.codec.empty() || !options.codec_options.empty() || !options.pixel_format.empty();
            throw HostError("cannot open the " + std::string(encoder->name) + " encoder for " + path_ + ": " +
                                (why.empty() ? av_error_text(err) : why) +
                                (chosen ? "; check the codec, its options and the pixel format"
                                        : "; choose another encoder with --codec or another container"),
                            chosen ? 2 : 1);
        }
        if (const AVDictionaryEntry* left = av_dict_get(dict.d, "", nullptr, AV_DICT_IGNORE_SUFFIX))
            throw HostError("the " + std::string(encoder->name) + " encoder has no option '" + left->key + "'", 2);

        if (std::strcmp(oc_->oformat->name, "avi") == 0) {
            // AVI's headers hold neither; only codecs that code them in their own data keep them.
            const bool codes_tags = encoder->id == AV_CODEC_ID_MPEG2VIDEO || encoder->id == AV_CODEC_ID_H264 ||
                                    encoder->id == AV_CODEC_ID_HEVC;
            std::string lost;
            if (!codes_tags && (like_.color_primaries != AVCOL_PRI_UNSPECIFIED || like_.color_transfer != AVCOL_TRC_UNSPECIFIED ||
                                like_.color_matrix != AVCOL_SPC_UNSPECIFIED))
                lost = std::string("the colour tags (") + av_color_space_name(static_cast<AVColorSpace>(like_.color_matrix)) + ", ...)";
            if (!codes_tags && encoder->id != AV_CODEC_ID_DVVIDEO && encoder->id != AV_CODEC_ID_MPEG4 && is_interlaced(like_.field_order))
                lost += (lost.empty() ? "" : " and ") + std::string("the field order (") + field_order_name(like_.field_order) + ")";
            if (!lost.empty())
                notices->push_back(path_ + ": avi with " + encoder->name + " keeps no record of " + lost +
                                   ": players and later runs will have to be told (give --interlace when reading it back); "
                                   ".mkv keeps them");
        }
        stream_ = avformat_new_stream(oc_.get(), nullptr);
        avcodec_parameters_from_context(stream_->codecpar, enc_.get());
        stream_->time_base = enc_->time_base;
        stream_->avg_frame_rate = enc_->framerate;
        stream_->sample_aspect_ratio = enc_->sample_aspect_ratio;

        mapped_ = make_frame(map_format);
        if (enc_format != map_format) {
            encoded_ = make_frame(enc_format);
            if (full_range_) encoded_->color_range = AVCOL_RANGE_JPEG;
            sws_.reset(sws_getContext(like_.width, like_.height, map_format, like_.width, like_.height, enc_format,
                                      SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
            if (!sws_)
                throw HostError("cannot convert " + std::string(av_get_pix_fmt_name(map_format)) + " to " +
                                av_get_pix_fmt_name(enc_format));
        }
        packet_.reset(av_packet_alloc());
    }

    FramePtr make_frame(AVPixelFormat format) const {
        FramePtr f(av_frame_alloc());
        f->format = format;
        f->width = like_.width;
        f->height = like_.height;
        f->color_range = AVCOL_RANGE_MPEG;
        f->color_primaries = static_cast<AVColorPrimaries>(like_.color_primaries);
        f->color_trc = static_cast<AVColorTransferCharacteristic>(like_.color_transfer);
        f->colorspace = static_cast<AVColorSpace>(like_.color_matrix);
        if (av_frame_get_buffer(f.get(), 0) < 0) throw HostError("out of memory writing frames");
        return f;
    }

    void add_copied_streams(const VideoReader& reader, const std::string& audio_codec, std::vector<std::string>* notices) {
        if (reader.info().container == "y4m" || reader.info().container == "yc") return;
        in_ = open_input_container(reader.path());
        const int video = av_find_best_stream(in_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0) {
            const AVStream* vs = in_->streams[video];
            video_start_ = vs->start_time != AV_NOPTS_VALUE ? vs->start_time : 0;
            video_tb_ = vs->time_base;
        }
        const AVOutputFormat* ofmt = oc_->oformat;
        // A trial header tells only when the video alone passes it.
        const bool trials = !(ofmt->flags & AVFMT_NOFILE) && header_accepts(nullptr);
        map_.assign(in_->nb_streams, -1);
        transcoders_.resize(in_->nb_streams);
        subtitles_.resize(in_->nb_streams);
        const AVCodec* chosen_audio =
            audio_codec.empty() || audio_codec == "copy" ? nullptr : avcodec_find_encoder_by_name(audio_codec.c_str());
        for (unsigned i = 0; i < in_->nb_streams; ++i) {
            AVStream* is = in_->streams[i];
            const AVMediaType type = is->codecpar->codec_type;
            if (static_cast<int>(i) == video) {
                is->discard = AVDISCARD_ALL;
                continue;
            }
            const char* kind = av_get_media_type_string(type);
            const std::string stream = path_ + ": " + (kind ? kind : "other") + " stream " + std::to_string(i) + " (" +
                                       avcodec_get_name(is->codecpar->codec_id) + ") is not copied: ";
            if (chosen_audio != nullptr && type == AVMEDIA_TYPE_AUDIO) {
                transcoders_[i] = std::make_unique<AudioTranscoder>(is, chosen_audio, oc_.get(), path_);
                map_[i] = oc_->nb_streams - 1;
                continue;
            }
            std::string reason;
            const AVCodecID codec = is->codecpar->codec_id;
            const bool text = type == AVMEDIA_TYPE_SUBTITLE && (avcodec_descriptor_get(codec) == nullptr ||
                                                                 (avcodec_descriptor_get(codec)->props & AV_CODEC_PROP_TEXT_SUB));
            if (type == AVMEDIA_TYPE_VIDEO) {
                reason = "only the filtered video is written";
            } else if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE) {
                reason = "only audio and subtitles are copied";
            } else if (dvd_ && type == AVMEDIA_TYPE_AUDIO &&
                       (codec != AV_CODEC_ID_AC3 || is->codecpar->sample_rate != 48000)) {
                reason = "DVD video takes AC-3 sound at 48 kHz";
            } else if (text && is_mpeg_program_stream(ofmt)) {
                // FFmpeg's MPEG muxers would write the text as a DVD bitmap subtitle stream.
                reason = std::string(ofmt->name) + " holds bitmap (DVD) subtitles only; use .mkv to keep text subtitles";
            } else if (text && codec != AV_CODEC_ID_MOV_TEXT && avformat_query_codec(ofmt, AV_CODEC_ID_MOV_TEXT, FF_COMPLIANCE_NORMAL) == 1 &&
                       avformat_query_codec(ofmt, codec, FF_COMPLIANCE_NORMAL) != 1) {
                // MP4 and QuickTime hold text subtitles as mov_text.
                try {
                    subtitles_[i] = std::make_unique<SubtitleTranscoder>(is, oc_.get());
                } catch (const HostError& e) {
                    is->discard = AVDISCARD_ALL;
                    notices->push_back(stream + e.what());
                    continue;
                }
                map_[i] = oc_->nb_streams - 1;
                notices->push_back(path_ + ": subtitle stream " + std::to_string(i) + " (" + avcodec_get_name(codec) +
                                   ") is converted to mov_text, the text subtitles " + ofmt->name + " holds");
                continue;
            } else if (avformat_query_codec(ofmt, is->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0 ||
                       (trials && !header_accepts(is))) {
                // The codec tables let some codecs through that the muxer then refuses (FLAC in
                // MP4 is experimental), and such a refusal would fail the whole output.
                reason = std::string(ofmt->name) + " cannot hold it";
                const AVOutputFormat* mkv = av_guess_format("matroska", nullptr, nullptr);
                if (mkv != nullptr && mkv != ofmt && avformat_query_codec(mkv, is->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 1)
                    reason += "; use .mkv to keep it";
            }
            const AVCodecID own_audio = dvd_ ? AV_CODEC_ID_AC3 : ofmt->audio_codec;
            const AVCodec* fallback = type == AVMEDIA_TYPE_AUDIO && audio_codec.empty() && own_audio != AV_CODEC_ID_NONE
                                          ? avcodec_find_encoder(own_audio)
                                          : nullptr;
            if (!reason.empty() && fallback != nullptr) {
                // The sound matters more than its codec: encode it with the container's own.
                transcoders_[i] = std::make_unique<AudioTranscoder>(is, fallback, oc_.get(), path_, dvd_ ? 48000 : 0);
                map_[i] = oc_->nb_streams - 1;
                notices->push_back(path_ + ": audio stream " + std::to_string(i) + " (" +
                                   avcodec_get_name(is->codecpar->codec_id) + ") is encoded with " + fallback->name +
                                   ": " + (dvd_ ? reason : std::string(ofmt->name) + " cannot hold it as it is") +
                                   " (--audio-codec NAME chooses the codec, "
                                   "--audio-codec copy leaves such streams out)");
                continue;
            }
            if (!reason.empty()) {
                is->discard = AVDISCARD_ALL;
                notices->push_back(stream + reason);
                continue;
            }
            add_copy_of(oc_.get(), is);
            map_[i] = oc_->nb_streams - 1;
        }
        // Sound that starts before the first picture (a DVD's first audio frame, a capture
        // whose video starts late) is kept whole: the output's video starts late as well.
        if (part_start_ <= 0) {
            double earliest = 0;
            for (unsigned i = 0; i < in_->nb_streams; ++i) {
                const AVStream* is = in_->streams[i];
                if (map_[i] < 0 || is->start_time == AV_NOPTS_VALUE) continue;
                earliest = std::min(earliest, (is->start_time - av_rescale_q(video_start_, video_tb_, is->time_base)) *
                                                  av_q2d(is->time_base));
            }
            // Whole ticks of the encoder, rounded up, so that the copies keep their distance to
            // the pictures exactly.
            if (earliest < 0) lead_ = static_cast<int64_t>(std::ceil(-earliest / av_q2d(enc_->time_base) - 1e-9));
        }
        copy_packet_.reset(av_packet_alloc());
        copy_chapters_and_tags();
        note_what_the_container_drops(notices);
    }

    // Containers that write no chapters and no stream languages (AVI, MPEG program streams)
    // and, with codecs that don't carry them in their own data, no colour tags and no field order:
    // one notice for each such loss.
    void note_what_the_container_drops(std::vector<std::string>* notices) const {
        const char* name = oc_->oformat->name;
        const bool avi = std::strcmp(name, "avi") == 0;
        if (!avi && !is_mpeg_program_stream(oc_->oformat)) return;
        const std::string keep = "; .mkv keeps them";
        if (in_->nb_chapters > 0)
            notices->push_back(path_ + ": " + name + " holds no chapters: left out (" + std::to_string(in_->nb_chapters) +
                               (in_->nb_chapters == 1 ? " chapter)" : " chapters)") + keep);
        std::string languages;
        for (unsigned i = 0; i < in_->nb_streams; ++i) {
            const AVDictionaryEntry* language = av_dict_get(in_->streams[i]->metadata, "language", nullptr, 0);
            if (map_[i] >= 0 && language != nullptr && std::strcmp(language->value, "und") != 0)
                languages += (languages.empty() ? "" : ", ") + std::string(language->value) + " (stream " + std::to_string(i) + ")";
        }
        if (!languages.empty())
            notices->push_back(path_ + ": " + name + " holds no stream languages: not kept: " + languages + keep);
    }

    // The container's tags (title and the like) and its chapters, on the output's clock.
    void copy_chapters_and_tags() {
        av_dict_copy(&oc_->metadata, in_->metadata, 0);
        // Tags that describe the input file's making, not the output's.
        for (const char* stale : {"encoder", "ENCODER", "creation_time", "duration", "DURATION"})
            av_dict_set(&oc_->metadata, stale, nullptr, 0);
        for (unsigned i = 0; i < in_->nb_chapters; ++i) {
            const AVChapter* from = in_->chapters[i];
            const int64_t offset = origin_in(from->time_base);
            if (from->end <= offset) continue;  // before the part
            const double part_length = part_end_ - part_start_;
            if (from->start - offset >= part_length / av_q2d(from->time_base)) continue;  // after it
            auto* grown = static_cast<AVChapter**>(av_realloc_array(oc_->chapters, oc_->nb_chapters + 1, sizeof(AVChapter*)));
            if (grown == nullptr) throw HostError("out of memory copying chapters");
            oc_->chapters = grown;
            auto* to = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
            if (to == nullptr) throw HostError("out of memory copying chapters");
            to->id = from->id;
            to->time_base = from->time_base;
            to->start = std::max<int64_t>(0, from->start - offset);
            to->end = std::max<int64_t>(to->start, from->end - offset);
            if (std::isfinite(part_length))
                to->end = std::min<int64_t>(to->end, std::llround(part_length / av_q2d(from->time_base)));
            av_dict_copy(&to->metadata, from->metadata, 0);
            oc_->chapters[oc_->nb_chapters++] = to;
        }
    }

    static void add_copy_of(AVFormatContext* oc, const AVStream* is) {
        AVStream* os = avformat_new_stream(oc, nullptr);
        avcodec_parameters_copy(os->codecpar, is->codecpar);
        os->codecpar->codec_tag = 0;
        os->time_base = is->time_base;
        os->disposition = is->disposition;
        av_dict_copy(&os->metadata, is->metadata, 0);
    }

    // Whether the output format writes a header for the encoded video and a copy of
    // `candidate` (nullptr: the video alone), into a sink that only counts the bytes.
    bool header_accepts(const AVStream* candidate) const {
        return header_accepts(stream_->codecpar, stream_->time_base, candidate);
    }

    bool header_accepts(const AVCodecParameters* video, AVRational time_base, const AVStream* candidate) const {
        AVFormatContext* raw = nullptr;
        avformat_alloc_output_context2(&raw, oc_->oformat, nullptr, path_.c_str());
        if (raw == nullptr) return false;
        std::unique_ptr<AVFormatContext, TrialContextDeleter> trial(raw);
        AVStream* vs = avformat_new_stream(trial.get(), nullptr);
        avcodec_parameters_copy(vs->codecpar, video);
        vs->time_base = time_base;
        vs->avg_frame_rate = av_inv_q(time_base);
        if (candidate != nullptr) add_copy_of(trial.get(), candidate);
        trial->pb = open_counting_sink();
        return trial->pb != nullptr && avformat_write_header(trial.get(), nullptr) >= 0;
    }

    // Copies the other streams' packets that start before `until` seconds of the video, so that
    // they interleave with the pictures.
    void pump_copies(double until) {
        if (!in_ || copies_done_) return;
        until = std::min(until, part_end_ - part_start_);
        for (;;) {
            if (!have_copy_) {
                const int err = av_read_frame(in_.get(), copy_packet_.get());
                if (err == AVERROR_EOF) {
                    copies_done_ = true;
                    return;
                }
                if (err < 0) throw HostError(in_->url + std::string(": read error while copying streams (") + av_error_text(err) + ")");
                if (map_[copy_packet_->stream_index] < 0) {
                    av_packet_unref(copy_packet_.get());
                    continue;
                }
                have_copy_ = true;
            }
            AVPacket* p = copy_packet_.get();
            const AVStream* is = in_->streams[p->stream_index];
            const int64_t offset = origin_in(is->time_base);
            const int64_t ts = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
            if (ts != AV_NOPTS_VALUE && (ts - offset) * av_q2d(is->time_base) >= until) return;
            have_copy_ = false;
            if (p->pts != AV_NOPTS_VALUE) p->pts -= offset;
            if (p->dts != AV_NOPTS_VALUE) p->dts -= offset;
            if ((p->pts != AV_NOPTS_VALUE && p->pts < 0) || (p->dts != AV_NOPTS_VALUE && p->dts < 0)) {
                av_packet_unref(p);  // before the first picture
                continue;
            }
            if (SubtitleTranscoder* t = subtitles_[p->stream_index].get()) {
                t->send(p, path_);
                av_packet_unref(p);
                continue;
            }
            if (AudioTranscoder* t = transcoders_[p->stream_index].get()) {
                t->send(p);
                av_packet_unref(p);
                continue;
            }
            AVStream* os = oc_->streams[map_[p->stream_index]];
            av_packet_rescale_ts(p, is->time_base, os->time_base);
            p->stream_index = os->index;
            p->pos = -1;
            const int err = av_interleaved_write_frame(oc_.get(), p);
            if (err < 0) throw HostError("cannot write " + path_ + ": " + av_error_text(err));
        }
    }

    void encode(const AVFrame* frame) {
        int err = avcodec_send_frame(enc_.get(), frame);
        if (err < 0) throw HostError(path_ + ": the encoder failed (" + av_error_text(err) + ")");
        for (;;) {
            err = avcodec_receive_packet(enc_.get(), packet_.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) throw HostError(path_ + ": the encoder failed (" + av_error_text(err) + ")");
            if (packet_->duration == 0) packet_->duration = frame_ticks_;
            av_packet_rescale_ts(packet_.get(), enc_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            err = av_interleaved_write_frame(oc_.get(), packet_.get());
            if (err < 0) throw HostError("cannot write " + path_ + ": " + av_error_text(err));
        }
    }

    std::string path_;
    VideoInfo like_;
    std::unique_ptr<AVFormatContext, OutputContextDeleter> oc_;
    CodecContextPtr enc_;
    AVStream* stream_ = nullptr;
    PlaneLayout layout_;
    FramePtr mapped_, encoded_;
    SwsPtr sws_;
    PacketPtr packet_;
    long long frames_ = 0;
    std::int64_t last_pts_ = 0;
    std::int64_t frame_ticks_ = 1;  // one frame in the encoder's time base
    std::int64_t first_pts_ = 0;
    std::int64_t lead_ = 0;  // encoder ticks the copied streams start before the video
    bool repeat_to_fill_ = false;
    bool dvd_ = false;  // DVD video: the dvd muxer, MPEG-2 and AC-3 within its limits
    bool full_range_ = false;  // the encoder takes full-range (JPEG) pictures
    long long repeated_ = 0;
    AVFrame* last_sent_ = nullptr;

    InputContextPtr in_;
    std::vector<int> map_;
    std::vector<std::unique_ptr<AudioTranscoder>> transcoders_;  // by input stream, where re-encoded
    std::vector<std::unique_ptr<SubtitleTranscoder>> subtitles_;  // by input stream, where converted
    PacketPtr copy_packet_;
    bool have_copy_ = false, copies_done_ = false;
    // The input's time, in `tb`, where the output starts: the video's start, and the part's.
    int64_t origin_in(AVRational tb) const {
        return av_rescale_q(video_start_, video_tb_, tb) + std::llround(part_start_ / av_q2d(tb)) -
               (lead_ != 0 ? av_rescale_q(lead_, enc_->time_base, tb) : 0);
    }

    int64_t video_start_ = 0;
    double part_start_ = 0, part_end_ = std::numeric_limits<double>::infinity();  // seconds of the input's video
    AVRational video_tb_{1, 1};
};

}  // namespace

std::unique_ptr<FrameSink> open_container_sink(const std::string& path, const std::string& format,
                                               const OutputOptions& options, const VideoInfo& like,
                                               const VideoReader* copy_from, std::vector<std::string>* notices) {
    return std::make_unique<ContainerSink>(path, format, options, like, copy_from, notices);
}

}  // namespace quenlor::app
