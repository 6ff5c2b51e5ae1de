// Re-encoding one audio stream of an input into an output container, for audio the container
// cannot hold as it is (PCM in MP4) or when the user asks for another codec: decoder, resampler
// to what the encoder takes, frames of the encoder's size, encoder, muxer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "video/ffmpeg_util.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

namespace quenlor::app {

class AudioTranscoder {
public:
    // Adds an output stream to `oc` encoded with `encoder` for the input stream `in`. Throws
    // HostError naming `path` (the output) with the codec's own reason when it cannot.
    // `sample_rate`: the rate to encode at (0: the input's, or the nearest the encoder takes).
    AudioTranscoder(const AVStream* in, const AVCodec* encoder, AVFormatContext* oc, const std::string& path,
                    int sample_rate = 0);
    ~AudioTranscoder();
    AudioTranscoder(const AudioTranscoder&) = delete;
    AudioTranscoder& operator=(const AudioTranscoder&) = delete;

    // One packet of the input stream, times in its time base from the start of the video.
    void send(const AVPacket* packet);
    // Flushes decoder, resampler and encoder into the output.
    void finish();

private:
    void drain_decoder();
    void push(const std::uint8_t* const* samples, int count);
    void encode_from_fifo(bool all);
    void encode(const AVFrame* frame);

    std::string path_;
    AVFormatContext* oc_;
    AVStream* stream_ = nullptr;
    AVRational in_time_base_;
    CodecContextPtr dec_, enc_;
    SwrContext* swr_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    FramePtr decoded_, chunk_;
    PacketPtr packet_;
    int frame_size_ = 1024;
    bool started_ = false;
    std::int64_t next_pts_ = 0;  // of the next sample to encode, in 1 / sample rate
};

}  // namespace quenlor::app
