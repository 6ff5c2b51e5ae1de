// Small helpers over FFmpeg's C interfaces: owning pointers, error texts, and the one mapping
// between FFmpeg's pixel formats, field orders and chroma sitings and the library's own.
#pragma once

#include <memory>
#include <string>

#include "video/video_io.h"
#include "video/yc_convert.h"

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

// The colour planes' layout of a planar format: subsampling, bit depth, and mono for luma only.
PlaneLayout layout_of(AVPixelFormat format);
// The JPEG-range formats (yuvj420p and its kin), whose codes span 0..255.
bool is_full_range_format(AVPixelFormat format);

// FFmpeg's field order. Of the interlaced ones the first letter names the field that comes first
// in time (TB is top first): that is how FFmpeg's own encoders and its y4m writer use them.
FieldOrder from_av_field_order(AVFieldOrder order);
AVFieldOrder to_av_field_order(FieldOrder order);

// 4:2:0 chroma siting: "left", "center", "topleft", or "" for the others and unknown.
std::string chroma_location_name(AVChromaLocation location);
AVChromaLocation chroma_location_of(const std::string& name);

}  // namespace quenlor::app
