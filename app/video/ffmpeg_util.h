// Small helpers over FFmpeg's C interfaces: owning pointers and error texts.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace quenlor::app {

inline std::string av_error_text(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

struct InputContextDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

// Silences FFmpeg's log unless show_ffmpeg_messages chose otherwise; called before any use.
void quiet_ffmpeg_by_default();

// Keeps the first message FFmpeg logs for one context at `level` or worse: for codecs that
// conceal damage without reporting it (FFV1's slice checksums only show in the log), demuxers
// that meet a cut-off end, and the reasons behind a bare error code.
class LogWatch {
public:
    explicit LogWatch(const void* context, int level = AV_LOG_ERROR);
    ~LogWatch();
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;
    // The message since the last call, or "".
    std::string take();

private:
    const void* context_;
};

// Opens a container for reading with its stream information; throws HostError naming `path`.
// With end_message: what the demuxer said if reading the stream information met the end of
// the data (a short file is read whole), else "".
InputContextPtr open_input_container(const std::string& path, std::string* end_message = nullptr);

// The layouts that map to PIXEL_YC directly: planar YUV 4:2:0, 4:2:2, 4:1:1, 4:4:4 at 8 or 10
// bits (alpha planes ignored). Others are converted to `target` first.
bool is_direct_format(AVPixelFormat format);
AVPixelFormat conversion_target(AVPixelFormat format);

}  // namespace quenlor::app
