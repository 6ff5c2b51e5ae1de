// Containers through FFmpeg: reading FFV1 in Matroska and AVI with an audio stream, writing it
// back with the audio copied, encoder and pixel-format choices, conversions, and the errors
// for inputs that are missing, not video, or damaged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <functional>

#include "video/video_io.h"
#include "video_test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

using namespace quenlor::app;
using quenlor::testing::input_at;
using quenlor::testing::output_at;
using quenlor::testing::pattern_code;
using quenlor::testing::ScratchDir;

namespace {

// The defaults give ten 24x16 frames of 4:1:1 FFV1, bottom field first, with PCM audio. A test
// changes only the fields it is about, and make_clip(path, {}) takes them all.
struct ClipSpec {
    AVPixelFormat pix = AV_PIX_FMT_YUV411P;
    AVCodecID codec = AV_CODEC_ID_FFV1;
    int w = 24, h = 16, frames = 10;
    AVFieldOrder order = AV_FIELD_BB;
    bool audio = true;
    AVCodecID audio_codec = AV_CODEC_ID_PCM_S16LE;
    int audio_tail = 0;  // audio frames after the last picture
    bool video = true;
    int constant = -1;  // >= 0: every luma sample this code, chroma neutral
};

// FAIL() returns from the function it stands in and needs that function to return void, so it ends
// check and not the caller.
void check(int err, const char* what) {
    if (err < 0) {
        char buf[AV_ERROR_MAX_STRING_SIZE];
        av_strerror(err, buf, sizeof buf);
        FAIL() << what << ": " << buf;
    }
}

// Pattern code values, 48 kHz stereo 16-bit audio (sample i of channel c is 7i + c) in frames
// of 1601 samples, one per picture, written with FFmpeg's own encoders and muxers.
void make_clip(const std::string& path, const ClipSpec& wanted) {
    AVFormatContext* oc = nullptr;
    // The container follows from the path's extension, so the same code makes the .mkv, .avi and
    // .wav inputs.
    avformat_alloc_output_context2(&oc, nullptr, nullptr, path.c_str());
    ASSERT_NE(oc, nullptr);
    AVCodecContext* venc = nullptr;
    AVStream* vst = nullptr;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(wanted.pix);
    if (wanted.video) {
        const AVCodec* vc = avcodec_find_encoder(wanted.codec);
        venc = avcodec_alloc_context3(vc);
        venc->width = wanted.w;
        venc->height = wanted.h;
        venc->pix_fmt = wanted.pix;
        venc->time_base = {1001, 30000};
        venc->framerate = {30000, 1001};
        venc->sample_aspect_ratio = {10, 11};
        venc->field_order = wanted.order;
        // Containers with a global header keep the codec's setup data there and not in the
        // packets. The encoder has to know before it is opened.
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(venc, vc, nullptr), "open video encoder");
        vst = avformat_new_stream(oc, nullptr);
        // Copied after the encoder is opened, because opening it fills in the setup data the
        // container stores.
        avcodec_parameters_from_context(vst->codecpar, venc);
        vst->time_base = venc->time_base;
        vst->sample_aspect_ratio = venc->sample_aspect_ratio;
    }
    AVCodecContext* aenc = nullptr;
    AVStream* ast = nullptr;
    if (wanted.audio) {
        const AVCodec* ac = avcodec_find_encoder(wanted.audio_codec);
        aenc = avcodec_alloc_context3(ac);
        aenc->frame_size = 1601;  // one block per picture, for FLAC
        aenc->sample_rate = 48000;
        aenc->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&aenc->ch_layout, 2);
        aenc->time_base = {1, 48000};
        check(avcodec_open2(aenc, ac, nullptr), "open audio encoder");
        // Added after the video stream, so the audio is stream 1 when there is video, the number
        // the notices are searched for.
        ast = avformat_new_stream(oc, nullptr);
        avcodec_parameters_from_context(ast->codecpar, aenc);
        ast->time_base = aenc->time_base;
    }
    check(avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), "open output");
    // The muxer may replace the streams' time bases here, for instance by milliseconds in
    // Matroska. That is why drain rescales every packet from the encoder's time base to the
    // stream's.
    check(avformat_write_header(oc, nullptr), "write header");

    AVPacket* pkt = av_packet_alloc();
    // Takes packets until the encoder has none ready or has reached its end. It is called after
    // every frame and once more after the flush, since an encoder may hold packets back.
    auto drain = [&](AVCodecContext* enc, AVStream* st) {
        while (avcodec_receive_packet(enc, pkt) == 0) {
            // A video packet without a duration gets one tick of 1001/30000 s, a single picture.
            // Audio durations are left as the encoder set them.
            if (pkt->duration == 0) pkt->duration = enc == venc ? 1 : 0;
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            // The muxer takes over the packet's data and leaves pkt blank, so the loop can use it
            // again without an unref.
            av_interleaved_write_frame(oc, pkt);
        }
    };
    const int samples_per_frame = 1601;
    long long sample = 0;
    // Runs on past the last picture when audio_tail is set; those rounds write audio only.
    for (int n = 0; n < wanted.frames + wanted.audio_tail; ++n) {
        if (wanted.video && n < wanted.frames) {
            AVFrame* f = av_frame_alloc();
            f->format = wanted.pix;
            f->width = wanted.w;
            f->height = wanted.h;
            av_frame_get_buffer(f, 0);
            const int depth = d->comp[0].depth;
            for (int plane = 0; plane < 3; ++plane) {
                // Chroma sizes round up. A 24x16 picture in 4:1:1 has shifts 2 and 0, so its
                // chroma planes are 6x16.
                const int pw = plane ? AV_CEIL_RSHIFT(wanted.w, d->log2_chroma_w) : wanted.w;
                const int ph = plane ? AV_CEIL_RSHIFT(wanted.h, d->log2_chroma_h) : wanted.h;
                for (int y = 0; y < ph; ++y)
                    for (int x = 0; x < pw; ++x) {
                        // A constant clip has neutral chroma, 128, in its 8-bit planes. Otherwise
                        // the sample depends on plane, frame and position, so a misplaced frame or
                        // plane shows up.
                        const int v = wanted.constant >= 0 ? (plane ? 128 : wanted.constant)
                                                         : pattern_code(plane, n, x, y, depth > 8 ? 10 : 8);
                        std::uint8_t* row = f->data[plane] + y * f->linesize[plane];
                        if (depth > 8) {
                            // The pattern is made at 10 bits for any deeper format and shifted up
                            // from there; at a depth of 10 the shift is 0. The two bytes are then
                            // stored low byte first, as the little-endian formats want.
                            const int scaled = v << (depth - 10);
                            row[2 * x] = std::uint8_t(scaled & 0xff);
                            row[2 * x + 1] = std::uint8_t(scaled >> 8);
                        } else {
                            row[x] = std::uint8_t(v);
                        }
                    }
            }
            f->pts = n;
            f->pkt_duration = 1;
            // Field flags are set on each frame as well as on the encoder: bottom field first is
            // interlaced with top_field_first off, and progressive has both off.
            f->interlaced_frame = wanted.order == AV_FIELD_TT || wanted.order == AV_FIELD_BB;
            f->top_field_first = wanted.order == AV_FIELD_TT;
            avcodec_send_frame(venc, f);
            av_frame_free(&f);
            drain(venc, vst);
        }
        if (wanted.audio) {
            AVFrame* a = av_frame_alloc();
            a->format = AV_SAMPLE_FMT_S16;
            a->nb_samples = samples_per_frame;
            a->sample_rate = 48000;
            av_channel_layout_copy(&a->ch_layout, &aenc->ch_layout);
            av_frame_get_buffer(a, 0);
            auto* s = reinterpret_cast<std::int16_t*>(a->data[0]);
            // The counter runs on across frames, so lost or repeated audio changes the bytes.
            // Values wrap at 16 bits: sample 4681 gives 32767 on channel 0, and the next gives
            // -32762.
            for (int i = 0; i < samples_per_frame; ++i, ++sample)
                for (int c = 0; c < 2; ++c) s[2 * i + c] = std::int16_t(sample * 7 + c);
            // The counter has already moved past this frame, so its start is 1601 back: 0 for the
            // first frame and 1601 for the second.
            a->pts = sample - samples_per_frame;
            avcodec_send_frame(aenc, a);
            av_frame_free(&a);
            drain(aenc, ast);
        }
    }
    if (venc) {
        // A null frame tells the encoder that no more will come, and the drain after it collects
        // what was held back. Without it the last pictures could be missing.
        avcodec_send_frame(venc, nullptr);
        drain(venc, vst);
    }
    if (aenc) {
        avcodec_send_frame(aenc, nullptr);
        drain(aenc, ast);
    }
    // The trailer can go back and complete the file's headers, so it comes after the last packet
    // and before the output is closed.
    av_write_trailer(oc);
    av_packet_free(&pkt);
    // Freeing a context that was never made is harmless, as in clips without video or without
    // audio.
    avcodec_free_context(&venc);
    avcodec_free_context(&aenc);
    avio_closep(&oc->pb);
    avformat_free_context(oc);
}

// All audio bytes of a file, and its streams' codec names.
struct Streams {
    std::vector<std::string> codecs;
    std::string audio;
    AVFieldOrder video_order = AV_FIELD_UNKNOWN;
};

// Collects audio packets as they are stored, without decoding, so two files compare equal only if
// the audio was copied byte for byte. A file that does not open gives an empty result, which is
// why callers check the codecs or the audio's size.
Streams read_streams(const std::string& path) {
    Streams s;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return s;
    avformat_find_stream_info(ic, nullptr);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        s.codecs.push_back(avcodec_get_name(ic->streams[i]->codecpar->codec_id));
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) s.video_order = ic->streams[i]->codecpar->field_order;
    }
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ic, pkt) >= 0) {
        if (ic->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            s.audio.append(reinterpret_cast<const char*>(pkt->data), pkt->size);
        // Each read fills pkt with a new reference, so the last one has to be dropped first.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    return s;
}

// Every sample of every frame equals the pattern (4:1:1 or 4:2:0 progressive grids).
void expect_pattern(VideoReader& reader, int shift_x, int shift_y, int depth, const std::string& what) {
    const int w = reader.width(), h = reader.height();
    std::vector<PIXEL_YC> pic(std::size_t(w) * h);
    int n = 0;
    // Goes on until the reader reports the end, and not up to the announced count, so that the
    // count can be checked against it afterwards.
    for (; reader.has_frame(n); ++n) {
        reader.read_frame(n, pic.data(), w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const PIXEL_YC p = pic[std::size_t(y) * w + x];
                ASSERT_EQ(p.y, luma_to_yc(pattern_code(0, n, x, y, depth), depth)) << what << " frame " << n;
                // Pixels of one group share a chroma sample: in 4:1:1 shift_x is 2, so pixels 4 to
                // 7 are all compared with sample 1.
                ASSERT_EQ(p.cb, chroma_to_yc(pattern_code(1, n, x >> shift_x, y >> shift_y, depth), depth)) << what;
                ASSERT_EQ(p.cr, chroma_to_yc(pattern_code(2, n, x >> shift_x, y >> shift_y, depth), depth)) << what;
            }
    }
    EXPECT_EQ(n, reader.info().frame_count) << what;
}

// Finishes the writer as well, so the output can be opened as soon as this returns. The writer
// must not be used after it.
void copy_through(VideoReader& reader, VideoWriter& writer) {
    std::vector<PIXEL_YC> pic(std::size_t(reader.width()) * reader.height());
    for (int n = 0; reader.has_frame(n); ++n) {
        reader.read_frame(n, pic.data(), reader.width());
        writer.write_frame(pic.data(), reader.width());
    }
    writer.finish();
}

// Turns a HostError into its text, and its exit status when asked. Other exceptions pass through
// and fail the test, and status keeps its old value when nothing is thrown.
std::string error_of(const std::function<void()>& f, int* status = nullptr) {
    try {
        f();
    } catch (const HostError& e) {
        if (status) *status = e.exit_status();
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(VideoContainer, ReadsFfv1WithAudioInMatroska) {
    ScratchDir dir;
    make_clip(dir.file("dv.mkv"), {});
    auto reader = VideoReader::open(input_at(dir.file("dv.mkv")));
    const VideoInfo& info = reader->info();
    EXPECT_EQ(info.width, 24);
    EXPECT_EQ(info.height, 16);
    EXPECT_EQ(info.fps_num, 30000);
    EXPECT_EQ(info.fps_den, 1001);
    EXPECT_EQ(info.sar_num, 10);
    EXPECT_EQ(info.sar_den, 11);
    EXPECT_EQ(info.field_order, FieldOrder::kBottomFirst);
    EXPECT_EQ(info.pixel_format, "yuv411p");
    EXPECT_EQ(info.chroma, "411");
    EXPECT_EQ(info.bit_depth, 8);
    EXPECT_EQ(info.codec, "ffv1");
    EXPECT_EQ(info.frame_count, 10);
    EXPECT_EQ(reader->conversion_notice(), "");
    // The shifts 2 and 0 stand for 4:1:1: a quarter of the width and full height.
    expect_pattern(*reader, 2, 0, 8, "mkv");
    EXPECT_EQ(reader->frame_count(), 10);
}

TEST(VideoContainer, WritingKeepsTheAudioAndThePictures) {
    ScratchDir dir;
    make_clip(dir.file("in.mkv"), {});
    const Streams in = read_streams(dir.file("in.mkv"));
    ASSERT_FALSE(in.audio.empty());
    for (const char* out : {"out.mkv", "out.avi"}) {
        auto reader = VideoReader::open(input_at(dir.file("in.mkv")));
        // Passing the reader as the third argument offers its audio to the writer; tests that pass
        // nullptr write pictures only.
        auto writer = VideoWriter::create(output_at(dir.file(out)), reader->info(), reader.get());
        // AVI's headers hold no field order, which FFV1 does not code either.
        const std::vector<std::string>& notices = writer->notices();
        if (std::string(out) == "out.avi") {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_NE(notices[0].find("keeps no record of the field order (bff)"), std::string::npos) << notices[0];
        } else {
            // The message is built only when the check fails, so notices[0] is not touched while
            // the list is empty.
            EXPECT_TRUE(notices.empty()) << notices[0];
        }
        copy_through(*reader, *writer);

        const Streams s = read_streams(dir.file(out));
        EXPECT_EQ(s.codecs, (std::vector<std::string>{"ffv1", "pcm_s16le"})) << out;
        EXPECT_TRUE(s.audio == in.audio) << out << ": audio differs (" << s.audio.size() << " vs " << in.audio.size() << " bytes)";
        auto back = VideoReader::open(input_at(dir.file(out)));
        EXPECT_EQ(back->info().pixel_format, "yuv411p") << out;
        EXPECT_EQ(back->info().sar_num, 10) << out;
        EXPECT_EQ(back->info().fps_den, 1001) << out;
        if (std::string(out) == "out.mkv") {
            EXPECT_EQ(back->info().field_order, FieldOrder::kBottomFirst);
        }
        expect_pattern(*back, 2, 0, 8, out);
    }
}

// The whole track is copied, also where it runs on after the last picture.
TEST(VideoContainer, AudioPastTheLastPictureIsCopied) {
    ScratchDir dir;
    ClipSpec wanted;
    // Sixteen blocks of audio against ten pictures: the track runs on for 6 * 1601 = 9606 samples,
    // about 0.2 s.
    wanted.audio_tail = 6;
    make_clip(dir.file("in.mkv"), wanted);
    const Streams in = read_streams(dir.file("in.mkv"));
    for (const char* out : {"out.mkv", "out.avi"}) {
        auto reader = VideoReader::open(input_at(dir.file("in.mkv")));
        auto writer = VideoWriter::create(output_at(dir.file(out)), reader->info(), reader.get());
        copy_through(*reader, *writer);
        const Streams s = read_streams(dir.file(out));
        EXPECT_TRUE(s.audio == in.audio) << out << ": " << s.audio.size() << " of " << in.audio.size() << " audio bytes";
        // The longer audio must not add to the number of pictures.
        EXPECT_EQ(VideoReader::open(input_at(dir.file(out)))->info().frame_count, 10) << out;
    }
}

// With audio copied or left out, a stream the output can't take is left out with one notice
// and the video is still written: MP4 has no tag for PCM, and its header refuses FLAC as an
// experimental feature.
TEST(VideoContainer, StreamsTheOutputRefusesAreLeftOut) {
    ScratchDir dir;
    for (const AVCodecID audio : {AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_FLAC}) {
        const std::string name = avcodec_get_name(audio);
        ClipSpec wanted;
        wanted.audio_codec = audio;
        make_clip(dir.file(name + ".mkv"), wanted);
        auto reader = VideoReader::open(input_at(dir.file(name + ".mkv")));
        std::unique_ptr<VideoWriter> writer;
        OutputOptions copy_only = output_at(dir.file(name + ".mp4"));
        // Asking for a plain copy leaves the writer no choice of another codec, so what the
        // container refuses has to go.
        copy_only.audio_codec = "copy";
        ASSERT_EQ(error_of([&] { writer = VideoWriter::create(copy_only, reader->info(), reader.get()); }), "(no error)")
            << name;
        // Counted rather than just looked for, because the same refusal must not be told twice.
        // The notice also has to name .mkv as a container to use.
        int told = 0;
        for (const std::string& n : writer->notices())
            if (n.find("audio stream 1 (" + name + ") is not copied") != std::string::npos) {
                ++told;
                EXPECT_NE(n.find(".mkv"), std::string::npos) << n;
            }
        EXPECT_EQ(told, 1) << name;
        copy_through(*reader, *writer);
        const Streams s = read_streams(dir.file(name + ".mp4"));
        // Only the video stream may be left: an audio stream without packets would count here.
        ASSERT_EQ(s.codecs.size(), 1u) << name;
        EXPECT_TRUE(s.audio.empty()) << name;
        EXPECT_EQ(VideoReader::open(input_at(dir.file(name + ".mp4")))->info().frame_count, 10) << name;
    }
}

TEST(VideoContainer, TenBitAnd420ReadDirectly) {
    ScratchDir dir;
    ClipSpec wanted;
    wanted.pix = AV_PIX_FMT_YUV420P10LE;
    // Progressive, because expect_pattern maps 4:2:0 chroma rows as y >> 1, which does not fit
    // interlaced fields.
    wanted.order = AV_FIELD_PROGRESSIVE;
    wanted.audio = false;
    make_clip(dir.file("p10.mkv"), wanted);
    auto reader = VideoReader::open(input_at(dir.file("p10.mkv")));
    EXPECT_EQ(reader->info().pixel_format, "yuv420p10le");
    EXPECT_EQ(reader->info().bit_depth, 10);
    EXPECT_EQ(reader->info().field_order, FieldOrder::kProgressive);
    expect_pattern(*reader, 1, 1, 10, "p10");
}

TEST(VideoContainer, OtherPixelFormatsAreConvertedWithANotice) {
    ScratchDir dir;
    ClipSpec wanted;
    wanted.pix = AV_PIX_FMT_YUVJ420P;
    wanted.codec = AV_CODEC_ID_MJPEG;
    wanted.audio = false;
    wanted.order = AV_FIELD_PROGRESSIVE;
    // A flat picture survives JPEG's lossy coding nearly unchanged, so the range conversion can be
    // checked to within one code.
    wanted.constant = 200;
    make_clip(dir.file("jpeg.mkv"), wanted);
    auto reader = VideoReader::open(input_at(dir.file("jpeg.mkv")));
    const std::string notice = reader->conversion_notice();
    EXPECT_NE(notice.find("yuvj420p (full range) to yuv420p"), std::string::npos) << notice;
    EXPECT_EQ(reader->info().pixel_format, "yuv420p");
    std::vector<PIXEL_YC> pic(24 * 16);
    reader->read_frame(3, pic.data(), 24);
    // Full-range 200 is limited-range 16 + 200 * 219 / 255 = 187.8.
    EXPECT_NEAR(luma_from_yc(pic[50].y, 8), 188, 1);
    EXPECT_NEAR(chroma_from_yc(pic[50].cb, 8), 128, 1);
}

TEST(VideoContainer, EncoderAndPixelFormatChoices) {
    ScratchDir dir;
    make_clip(dir.file("in.mkv"), {});
    auto reader = VideoReader::open(input_at(dir.file("in.mkv")));
    std::vector<PIXEL_YC> pic(24 * 16);
    reader->read_frame(0, pic.data(), 24);

    // MP4 can't hold FFV1: the container's encoder, which can't take 4:1:1 either.
    auto mp4 = VideoWriter::create(output_at(dir.file("out.mp4")), reader->info(), nullptr);
    ASSERT_EQ(mp4->notices().size(), 3u);
    EXPECT_NE(mp4->notices()[0].find("FFV1"), std::string::npos) << mp4->notices()[0];
    EXPECT_NE(mp4->notices()[1].find("yuv411p"), std::string::npos) << mp4->notices()[1];
    EXPECT_NE(mp4->notices()[2].find("--pix-fmt yuv420p"), std::string::npos) << mp4->notices()[2];
    // The same picture is written five times, and only the count is read back.
    for (int i = 0; i < 5; ++i) mp4->write_frame(pic.data(), 24);
    mp4->finish();
    EXPECT_EQ(VideoReader::open(input_at(dir.file("out.mp4")))->info().frame_count, 5);

    // A named encoder with options, and a pixel format of the caller's choice.
    OutputOptions o = output_at(dir.file("opt.mkv"));
    o.codec = "ffv1";
    o.codec_options = {{"level", "1"}, {"coder", "1"}};
    o.pixel_format = "yuv422p";
    auto opt = VideoWriter::create(o, reader->info(), nullptr);
    opt->write_frame(pic.data(), 24);
    opt->finish();
    EXPECT_EQ(VideoReader::open(input_at(dir.file("opt.mkv")))->info().pixel_format, "yuv422p");

    int status = 0;
    // The encoder stays ffv1, so the option is the only thing wrong with this request.
    o.codec_options = {{"no_such_option", "1"}};
    EXPECT_NE(error_of([&] { VideoWriter::create(o, reader->info(), nullptr); }, &status).find("no_such_option"),
              std::string::npos);
    // Bad choices by the caller end with status 2, while the unreadable inputs tested further down
    // end with 1.
    EXPECT_EQ(status, 2);
    o.codec = "no_such_codec";
    // The bad option is still set, so the message has to name the unknown codec even though both
    // are wrong.
    EXPECT_NE(error_of([&] { VideoWriter::create(o, reader->info(), nullptr); }).find("no_such_codec"), std::string::npos);
    EXPECT_NE(error_of([&] { VideoWriter::create(output_at(dir.file("out.nosuchext")), reader->info(), nullptr); })
                  .find("output format"),
              std::string::npos);

    // y4m holds no audio: the writer says so.
    auto y4m = VideoWriter::create(output_at(dir.file("out.y4m")), reader->info(), reader.get());
    ASSERT_EQ(y4m->notices().size(), 1u);
    EXPECT_NE(y4m->notices()[0].find("not copied"), std::string::npos) << y4m->notices()[0];
}

TEST(VideoContainer, BadInputsAreNamedWithTheFix) {
    ScratchDir dir;
    // The name says video and the content does not, so the reader has to judge by the content.
    quenlor::testing::write_file(dir.file("notes.mkv"), std::string(4000, 'x'));
    // The lambda is called on the spot to build a clip description with the video switched off and
    // everything else at its default.
    make_clip(dir.file("sound.wav"), [] {
        ClipSpec s;
        s.video = false;
        return s;
    }());
    quenlor::testing::write_file(dir.file("locked.mkv"), "x");
    chmod(dir.file("locked.mkv").c_str(), 0);
    struct Case {
        std::string path, expect;
    };
    // file("") stands for the scratch folder itself, which makes the directory case. Each message
    // must hold the path as well as the reason.
    const Case cases[] = {
        {dir.file("missing.mkv"), "no such file"},
        {dir.file("notes.mkv"), "is not a video file"},
        {dir.file("sound.wav"), "has no video stream"},
        {dir.file(""), "is a directory"},
    };
    for (const Case& c : cases) {
        int status = 0;
        const std::string m = error_of([&] { VideoReader::open(input_at(c.path)); }, &status);
        EXPECT_NE(m.find(c.expect), std::string::npos) << m;
        EXPECT_NE(m.find(c.path), std::string::npos) << m;
        EXPECT_EQ(status, 1) << m;
    }
    // Root may read a file whatever its mode, so the permission case is left out when the tests
    // run as root.
    if (geteuid() != 0) {
        const std::string m = error_of([&] { VideoReader::open(input_at(dir.file("locked.mkv"))); });
        EXPECT_NE(m.find("permission denied"), std::string::npos) << m;
    }
}

// Damage that good frames follow is an error naming the frame. A file cut off inside a frame
// ends at the frame before it, with a notice naming it; strict readers refuse it.
TEST(VideoContainer, DamagedFilesNameTheFrame) {
    ScratchDir dir;
    ClipSpec wanted;
    wanted.audio = false;
    wanted.w = 64;
    wanted.h = 48;
    wanted.frames = 20;
    // Cut files, and flipped bits inside a frame of FFV1 as the writer makes it (slice checksums).
    make_clip(dir.file("cut.mkv"), wanted);
    make_clip(dir.file("cut.avi"), wanted);
    {
        // This copy goes through VideoWriter because make_clip opens its encoder without asking
        // for checksums. With them a decoder can tell that bits have changed.
        auto from = VideoReader::open(input_at(dir.file("cut.mkv")));
        auto to = VideoWriter::create(output_at(dir.file("flipped.mkv")), from->info(), nullptr);
        copy_through(*from, *to);
    }
    auto names_a_frame = [](const std::string& m) {
        const auto at = m.find(" frame ");
        // " frame " is seven characters long, so at + 7 is the character behind it. If the text
        // ends there, indexing at the string's size gives a null character, which is no digit.
        return at != std::string::npos && std::isdigit(static_cast<unsigned char>(m[at + 7]));
    };
    for (const char* name : {"cut.mkv", "cut.avi", "flipped.mkv"}) {
        std::string bytes = quenlor::testing::read_file(dir.file(name));
        const bool cut = name[0] == 'c';
        if (cut) {
            // Half of the file is kept, which leaves its headers and the first part of its frames.
            bytes.resize(bytes.size() / 2);
        } else {
            // XOR with a nonzero value changes each of the four bytes for certain. They lie in the
            // middle of the file, with frames before and after them.
            for (std::size_t i = 0; i < 4; ++i) bytes[bytes.size() / 2 + i] ^= 0x5a;
        }
        quenlor::testing::write_file(dir.file(name), bytes);
        for (const bool strict : {false, true}) {
            InputOptions options = input_at(dir.file(name));
            options.strict = strict;
            auto reader = VideoReader::open(options);
            int status = 0;
            // Counts the frames the reader could deliver. Since has_frame alone drives the loop,
            // damage has to come to light there and not first in read_frame.
            int frames = 0;
            const std::string m = error_of([&] {
                while (reader->has_frame(frames)) ++frames;
            }, &status);
            // Only a cut file read without strict ends quietly; the flipped one is an error in
            // both modes.
            if (cut && !strict) {
                EXPECT_EQ(m, "(no error)") << name;
                EXPECT_GT(frames, 5) << name;
                // Half of twenty frames should remain, and the bounds of 6 to 19 leave room for
                // headers and uneven frame sizes.
                EXPECT_LT(frames, 20) << name;
                const std::string notice = reader->end_notice();
                EXPECT_EQ(notice.find(dir.file(name)), 0u) << notice;
                // The notice names the last whole frame: if ten were read, frames is 10 and the
                // name is frame 9.
                EXPECT_NE(notice.find("frame " + std::to_string(frames - 1)), std::string::npos) << notice;
                continue;
            }
            EXPECT_EQ(m.find(dir.file(name)), 0u) << m;
            EXPECT_TRUE(names_a_frame(m)) << m;
            EXPECT_TRUE(m.find("truncated") != std::string::npos || m.find("corrupt") != std::string::npos ||
                        m.find("breaks off") != std::string::npos) << m;
            EXPECT_EQ(status, 1);
        }
    }
}
