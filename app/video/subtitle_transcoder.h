// Text subtitles converted for a container that holds them in another codec (SubRip into MP4's
// mov_text): each packet decoded to its text and encoded again, at the same time.
#pragma once

#include <string>

#include "video/ffmpeg_util.h"

namespace quenlor::app {

class SubtitleTranscoder {
public:
    // Opens the decoder for `in` and adds the mov_text stream to `oc`; throws HostError (the
    // reason only, for the caller to name the stream) when either codec is missing.
    SubtitleTranscoder(const AVStream* in, AVFormatContext* oc);

    // One packet of the input stream, times in its time base from the start of the output.
    void send(AVPacket* packet, const std::string& path);

private:
    AVFormatContext* oc_;
    AVRational in_time_base_;
    AVStream* stream_ = nullptr;
    CodecContextPtr dec_, enc_;
    PacketPtr packet_;
};

}  // namespace quenlor::app
