/*
 * Turns a PIXEL_YC picture into PNG bytes through FFmpeg. The constructor sets up two frames, the
 * colour converter and the encoder once for a fixed size; encode then fills the YUV frame,
 * converts it into the RGB frame and takes one packet from the encoder. Since those frames and the
 * packet are shared between calls, one encoder serves one call at a time.
 */
#include "preview/frame_image.h"

#include "core/host_error.h"
#include "video/ffmpeg_util.h"
#include "video/yc_convert.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace quenlor::preview {

using app::HostError;

struct PngEncoder::Impl {
    int width, height;
    app::FramePtr yuv{av_frame_alloc()}, rgb{av_frame_alloc()};
    app::SwsPtr sws;
    app::CodecContextPtr codec;
    app::PacketPtr packet{av_packet_alloc()};
};

namespace {
// Format and size must be set first, because av_frame_get_buffer works out the planes from them.
app::FramePtr& allocate(app::FramePtr& frame, AVPixelFormat format, int width, int height) {
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw HostError("out of memory for a preview picture");
    return frame;
}
}  // namespace

PngEncoder::PngEncoder(int width, int height) : impl_(std::make_unique<Impl>()) {
    app::quiet_ffmpeg_by_default();
    Impl& m = *impl_;
    m.width = width;
    m.height = height;
    allocate(m.yuv, AV_PIX_FMT_YUV444P, width, height);
    allocate(m.rgb, AV_PIX_FMT_RGB24, width, height);
    // Source and target have the same size and full-size chroma, so point sampling only changes
    // the colour format.
    m.sws.reset(sws_getContext(width, height, AV_PIX_FMT_YUV444P, width, height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr,
                               nullptr, nullptr));
    if (!m.sws) throw HostError("FFmpeg's scaler cannot turn YUV into RGB here");
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    // The 0 after the first table marks studio-range input and the 1 after the second full-range
    // output, so luma 16 becomes 0 and 235 becomes 255. Brightness 0 and 1 << 16, which is 1.0 in
    // 16.16 fixed point, leave the picture's contrast and saturation alone.
    sws_setColorspaceDetails(m.sws.get(), bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);

    const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (png == nullptr) throw HostError("this FFmpeg has no PNG encoder; install Debian's libavcodec");
    m.codec.reset(avcodec_alloc_context3(png));
    m.codec->width = width;
    m.codec->height = height;
    m.codec->pix_fmt = AV_PIX_FMT_RGB24;
    // The encoder needs some time base to open; it does not affect a still picture.
    m.codec->time_base = {1, 25};
    // The pictures travel over the loopback: stored, not compressed, since deflating a noisy
    // picture costs more time than its size saves.
    m.codec->compression_level = 0;
    if (avcodec_open2(m.codec.get(), png, nullptr) < 0) throw HostError("FFmpeg's PNG encoder would not open");
}

PngEncoder::~PngEncoder() = default;

std::string PngEncoder::encode(const PIXEL_YC* picture, int stride) {
    Impl& m = *impl_;
    // The encoder may still hold a reference to the last RGB frame. This can move a frame to a new
    // buffer, so the plane pointers are taken only afterwards.
    if (av_frame_make_writable(m.yuv.get()) < 0 || av_frame_make_writable(m.rgb.get()) < 0)
        throw HostError("out of memory for a preview picture");
    app::PlaneRefs planes;
    for (int i = 0; i < 3; ++i) {
        planes.data[i] = m.yuv->data[i];
        planes.linesize[i] = m.yuv->linesize[i];
    }
    app::yc_to_planes(app::PlaneLayout{}, picture, stride, m.width, m.height, false, planes);
    sws_scale(m.sws.get(), m.yuv->data, m.yuv->linesize, 0, m.height, m.rgb->data, m.rgb->linesize);
    if (avcodec_send_frame(m.codec.get(), m.rgb.get()) < 0) throw HostError("FFmpeg's PNG encoder refused a picture");
    if (avcodec_receive_packet(m.codec.get(), m.packet.get()) < 0)
        throw HostError("FFmpeg's PNG encoder gave no picture");
    // Copied out before the unref, which releases the packet's data.
    std::string bytes(reinterpret_cast<const char*>(m.packet->data), static_cast<std::size_t>(m.packet->size));
    av_packet_unref(m.packet.get());
    return bytes;
}

}  // namespace quenlor::preview
