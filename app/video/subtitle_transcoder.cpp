/*
 * Turns the packets of one subtitle stream into mov_text packets of a new stream in the output.
 * The constructor opens both codecs and adds the stream, so it has to run before the container's
 * header is written; send() then decodes, encodes and writes one packet at a time. The text goes
 * through an AVSubtitle, while the times are taken from the input packet and only rescaled.
 */
#include "video/subtitle_transcoder.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/host_error.h"

namespace quenlor::app {

SubtitleTranscoder::SubtitleTranscoder(const AVStream* in, AVFormatContext* oc) : oc_(oc), in_time_base_(in->time_base) {
    const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MOV_TEXT);
    if (decoder == nullptr || encoder == nullptr) throw HostError("no decoder or mov_text encoder for it");
    dec_.reset(avcodec_alloc_context3(decoder));
    avcodec_parameters_to_context(dec_.get(), in->codecpar);
    dec_->pkt_timebase = in->time_base;
    if (avcodec_open2(dec_.get(), decoder, nullptr) < 0) throw HostError("cannot open its decoder");
    enc_.reset(avcodec_alloc_context3(encoder));
    enc_->time_base = AVRational{1, 1000};
    // The mov_text encoder reads the styles from the decoder's ASS header when it is opened, so
    // the copy has to be in place before avcodec_open2. The extra zeroed byte ends the text, and
    // the codec context frees the buffer.
    if (dec_->subtitle_header != nullptr) {
        enc_->subtitle_header = static_cast<std::uint8_t*>(av_mallocz(dec_->subtitle_header_size + 1));
        if (enc_->subtitle_header == nullptr) throw HostError("out of memory converting subtitles");
        std::memcpy(enc_->subtitle_header, dec_->subtitle_header, dec_->subtitle_header_size);
        enc_->subtitle_header_size = dec_->subtitle_header_size;
    }
    enc_->flags |= AV_CODEC_FLAG_BITEXACT;
    if (avcodec_open2(enc_.get(), encoder, nullptr) < 0) throw HostError("cannot open the mov_text encoder");
    stream_ = avformat_new_stream(oc, nullptr);
    avcodec_parameters_from_context(stream_->codecpar, enc_.get());
    stream_->time_base = enc_->time_base;
    stream_->disposition = in->disposition;
    av_dict_copy(&stream_->metadata, in->metadata, 0);
    packet_.reset(av_packet_alloc());
}

void SubtitleTranscoder::send(AVPacket* packet, const std::string& path) {
    AVSubtitle sub{};
    int got = 0;
    // A packet that fails to decode or holds no subtitle is left out without an error, and so is
    // one that encodes to nothing.
    if (avcodec_decode_subtitle2(dec_.get(), &sub, &got, packet) < 0 || !got) return;
    std::vector<std::uint8_t> buffer(1 << 16);
    const int size = avcodec_encode_subtitle(enc_.get(), buffer.data(), static_cast<int>(buffer.size()), &sub);
    avsubtitle_free(&sub);
    if (size <= 0) return;
    if (av_new_packet(packet_.get(), size) < 0) throw HostError("out of memory converting subtitles");
    std::memcpy(packet_->data, buffer.data(), static_cast<std::size_t>(size));
    // The stream's time base is read here and not assumed to be 1/1000, because the muxer may
    // change it when it writes the header. From 1/90000 to 1/1000, 135000 becomes 1500.
    packet_->pts = packet_->dts = av_rescale_q(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts, in_time_base_,
                                               stream_->time_base);
    packet_->duration = av_rescale_q(packet->duration, in_time_base_, stream_->time_base);
    packet_->stream_index = stream_->index;
    // This takes over the packet's data and leaves packet_ blank, ready for the next call.
    const int err = av_interleaved_write_frame(oc_, packet_.get());
    if (err < 0) throw HostError("cannot write " + path + ": " + av_error_text(err));
}

}  // namespace quenlor::app
