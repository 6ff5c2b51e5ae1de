/*
 * Takes one input audio stream from compressed packets to packets of another codec in an output
 * container. Each packet passes through the decoder, the resampler, a sample FIFO that cuts the
 * sound into encoder-sized frames, the encoder and the muxer. The constructor fixes the target
 * rate, format and layout and adds the output stream, so it has to run before the container's
 * header is written. After that come the packets in order, then one flush before the trailer.
 * Output times come from a running sample count, seeded by the first decoded frame.
 */
#include "video/audio_transcoder.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/plugin_host.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace quenlor::app {

namespace {

// A null list means the encoder states no limits. Otherwise the nearest rate wins, the earlier
// entry on a tie: 22050 against 48000, 44100 and 32000 gives 32000.
int pick_sample_rate(const AVCodec* encoder, int wanted) {
    if (encoder->supported_samplerates == nullptr) return wanted;
    int best = encoder->supported_samplerates[0];
    for (const int* r = encoder->supported_samplerates; *r != 0; ++r) {
        if (*r == wanted) return wanted;
        if (std::abs(*r - wanted) < std::abs(best - wanted)) best = *r;
    }
    return best;
}

AVSampleFormat pick_sample_format(const AVCodec* encoder, AVSampleFormat wanted) {
    if (encoder->sample_fmts == nullptr) return wanted;
    for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == wanted) return wanted;
    // Any listed format will do, since the resampler converts to whatever is chosen here.
    return encoder->sample_fmts[0];
}

// The input's channel layout where the encoder takes it, else stereo, else the encoder's first.
void pick_layout(const AVCodec* encoder, const AVChannelLayout& wanted, AVChannelLayout* out) {
    if (encoder->ch_layouts == nullptr) {
        av_channel_layout_copy(out, &wanted);
        return;
    }
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const AVChannelLayout* pick = &encoder->ch_layouts[0];
    for (const AVChannelLayout* l = encoder->ch_layouts; l->nb_channels != 0; ++l) {
        if (av_channel_layout_compare(l, &wanted) == 0) {
            pick = l;
            break;
        }
        // No break here: the wanted layout may still come later in the list and takes precedence
        // over stereo.
        if (av_channel_layout_compare(l, &stereo) == 0) pick = l;
    }
    av_channel_layout_copy(out, pick);
}

}  // namespace

AudioTranscoder::AudioTranscoder(const AVStream* in, const AVCodec* encoder, AVFormatContext* oc,
                                 const std::string& path, int sample_rate)
    : path_(path), oc_(oc), in_time_base_(in->time_base) {
    const std::string what = path_ + ": cannot encode audio stream " + std::to_string(in->index) + " with " + encoder->name;
    const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
    if (decoder == nullptr) throw HostError(what + ": no decoder for " + avcodec_get_name(in->codecpar->codec_id));
    dec_.reset(avcodec_alloc_context3(decoder));
    avcodec_parameters_to_context(dec_.get(), in->codecpar);
    // Must be set before the decoder opens; drain_decoder reads frame times in this same time
    // base.
    dec_->pkt_timebase = in->time_base;
    if (avcodec_open2(dec_.get(), decoder, nullptr) < 0) throw HostError(what + ": cannot open its decoder");
    // Some streams give only a channel count. The default layout for that count gives pick_layout
    // and the resampler real channel positions to work with.
    if (dec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&dec_->ch_layout, dec_->ch_layout.nb_channels);

    enc_.reset(avcodec_alloc_context3(encoder));
    enc_->sample_rate = pick_sample_rate(encoder, sample_rate > 0 ? sample_rate : dec_->sample_rate);
    enc_->sample_fmt = pick_sample_format(encoder, dec_->sample_fmt);
    pick_layout(encoder, dec_->ch_layout, &enc_->ch_layout);
    // One tick is one sample, so a frame's pts is the number of samples before it.
    enc_->time_base = AVRational{1, enc_->sample_rate};
    // Such containers keep the codec's setup data in their own header, so the flag must be set
    // before the encoder opens.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    enc_->flags |= AV_CODEC_FLAG_BITEXACT;
    int err = 0;
    std::string why;
    {
        LogWatch watch(enc_.get());
        err = avcodec_open2(enc_.get(), encoder, nullptr);
        why = watch.take();
    }
    if (err < 0) throw HostError(what + ": " + (why.empty() ? av_error_text(err) : why));
    // Encoders that accept any frame size, or report none, keep the default of 1024 samples.
    if (!(encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && enc_->frame_size > 0)
        frame_size_ = enc_->frame_size;

    if (swr_alloc_set_opts2(&swr_, &enc_->ch_layout, enc_->sample_fmt, enc_->sample_rate, &dec_->ch_layout,
                            dec_->sample_fmt, dec_->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr_) < 0)
        throw HostError(what + ": cannot convert its samples");
    // The size is only the initial capacity; the FIFO grows when more is written.
    fifo_ = av_audio_fifo_alloc(enc_->sample_fmt, enc_->ch_layout.nb_channels, frame_size_);
    if (fifo_ == nullptr) throw HostError("out of memory encoding audio");

    stream_ = avformat_new_stream(oc, nullptr);
    avcodec_parameters_from_context(stream_->codecpar, enc_.get());
    // Only a request: the muxer may choose another time base when it writes the header, hence the
    // rescaling in encode.
    stream_->time_base = enc_->time_base;
    stream_->disposition = in->disposition;
    av_dict_copy(&stream_->metadata, in->metadata, 0);
    decoded_.reset(av_frame_alloc());
    chunk_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
}

// The output context is borrowed and owns the stream, so neither is freed here.
AudioTranscoder::~AudioTranscoder() {
    swr_free(&swr_);
    if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
}

void AudioTranscoder::send(const AVPacket* packet) {
    // A packet the decoder refuses is a gap in the sound, not a reason to fail the video.
    if (avcodec_send_packet(dec_.get(), packet) >= 0) drain_decoder();
}

void AudioTranscoder::drain_decoder() {
    while (avcodec_receive_frame(dec_.get(), decoded_.get()) == 0) {
        if (!started_) {
            // Samples are counted from the first one's time; the copied sound has no gaps.
            const std::int64_t ts = decoded_->best_effort_timestamp != AV_NOPTS_VALUE ? decoded_->best_effort_timestamp
                                                                                      : decoded_->pts;
            // For example, a first frame at 500 in 1/1000 s starts the count at 24000 for a 48 kHz
            // encoder.
            next_pts_ = ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts, in_time_base_, enc_->time_base);
            started_ = true;
        }
        push(decoded_->extended_data, decoded_->nb_samples);
        av_frame_unref(decoded_.get());
    }
}

// Null samples with a count of 0 flush what the resampler still holds.
void AudioTranscoder::push(const std::uint8_t* const* samples, int count) {
    // An upper bound that includes samples buffered from earlier calls; the conversion may return
    // fewer.
    const int room = swr_get_out_samples(swr_, count);
    if (room <= 0) return;
    std::uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, enc_->ch_layout.nb_channels, room, enc_->sample_fmt, 0) < 0)
        throw HostError("out of memory encoding audio");
    const int got = swr_convert(swr_, converted, room, const_cast<const std::uint8_t**>(samples), count);
    if (got > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted), got);
    // All channels share one allocation starting at the first pointer; the pointer array is a
    // second one.
    av_freep(&converted[0]);
    av_freep(&converted);
    encode_from_fifo(false);
}

// With 2500 samples queued and frames of 1024, two frames go out and 452 samples wait for more
// input. When all is true those 452 follow as a short frame, which a fixed-size encoder accepts
// only as its last.
void AudioTranscoder::encode_from_fifo(bool all) {
    while (av_audio_fifo_size(fifo_) >= frame_size_ || (all && av_audio_fifo_size(fifo_) > 0)) {
        const int n = std::min(av_audio_fifo_size(fifo_), frame_size_);
        // The encoder may still hold a reference to the previous frame's samples, so each round
        // gets a new buffer.
        av_frame_unref(chunk_.get());
        chunk_->nb_samples = n;
        chunk_->format = enc_->sample_fmt;
        chunk_->sample_rate = enc_->sample_rate;
        av_channel_layout_copy(&chunk_->ch_layout, &enc_->ch_layout);
        if (av_frame_get_buffer(chunk_.get(), 0) < 0) throw HostError("out of memory encoding audio");
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(chunk_->data), n);
        chunk_->pts = next_pts_;
        next_pts_ += n;
        encode(chunk_.get());
    }
}

// A null frame starts the encoder's final drain, after which it takes no more frames.
void AudioTranscoder::encode(const AVFrame* frame) {
    int err = avcodec_send_frame(enc_.get(), frame);
    if (err < 0) throw HostError(path_ + ": the audio encoder failed (" + av_error_text(err) + ")");
    while ((err = avcodec_receive_packet(enc_.get(), packet_.get())) == 0) {
        av_packet_rescale_ts(packet_.get(), enc_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        // The muxer takes over the packet's data and leaves it blank, ready for the next receive.
        err = av_interleaved_write_frame(oc_, packet_.get());
        if (err < 0) throw HostError("cannot write " + path_ + ": " + av_error_text(err));
    }
    // EAGAIN means the encoder wants another frame, EOF that its drain is complete; both are
    // normal ends.
    if (err != AVERROR(EAGAIN) && err != AVERROR_EOF)
        throw HostError(path_ + ": the audio encoder failed (" + av_error_text(err) + ")");
}

// The stages are flushed in the order the sound passes through them, since each one's leftovers
// feed the next.
void AudioTranscoder::finish() {
    avcodec_send_packet(dec_.get(), nullptr);
    drain_decoder();
    push(nullptr, 0);
    encode_from_fifo(true);
    encode(nullptr);
}

}  // namespace quenlor::app
