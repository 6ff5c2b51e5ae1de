/*
 * Turns a PIXEL_YC picture into packed RGBA bytes in two steps: yc_to_planes() spreads it over a
 * planar 4:4:4 frame, then FFmpeg's scaler turns those planes into RGB. The constructor prepares
 * the frame and the scaler once for one size, and convert() reuses both, so calls on one converter
 * must not overlap.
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

struct RgbaConverter::Impl {
    int width, height;
    app::FramePtr yuv{av_frame_alloc()};
    app::SwsPtr sws;
};

namespace {
app::FramePtr& allocate(app::FramePtr& frame, AVPixelFormat format, int width, int height) {
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw HostError("out of memory for a preview picture");
    return frame;
}
}  // namespace

RgbaConverter::RgbaConverter(int width, int height) : impl_(std::make_unique<Impl>()) {
    app::quiet_ffmpeg_by_default();
    Impl& m = *impl_;
    m.width = width;
    m.height = height;
    allocate(m.yuv, AV_PIX_FMT_YUV444P, width, height);
    
    m.sws.reset(sws_getContext(width, height, AV_PIX_FMT_YUV444P, width, height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr,
                               nullptr, nullptr));
    if (!m.sws) throw HostError("FFmpeg's scaler cannot turn YUV into RGB here");
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    // Source range 0 is studio and destination range 1 is full, so luma 16 becomes black and 235
    // white. The last three numbers leave brightness at 0, and contrast and saturation at 1.0 in
    // 16.16 fixed point.
    sws_setColorspaceDetails(m.sws.get(), bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
}

// Defined here because deleting Impl needs its complete type, which the header does not have.
RgbaConverter::~RgbaConverter() = default;

std::string RgbaConverter::convert(const PIXEL_YC* picture, int stride) {
    Impl& m = *impl_;
    if (av_frame_make_writable(m.yuv.get()) < 0)
        throw HostError("out of memory for a preview picture");
    app::PlaneRefs planes;
    for (int i = 0; i < 3; ++i) {
        // The allocator may pad lines, so each plane's own line size goes along with its address.
        planes.data[i] = m.yuv->data[i];
        planes.linesize[i] = m.yuv->linesize[i];
    }
    app::yc_to_planes(app::PlaneLayout{}, picture, stride, m.width, m.height, false, planes);
    // Straight into the reply's bytes: the canvas takes RGBA rows without padding.
    std::string bytes(static_cast<std::size_t>(m.width) * m.height * 4, '\0');
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(bytes.data()), nullptr, nullptr, nullptr};
    int dst_stride[4] = {m.width * 4, 0, 0, 0};
    sws_scale(m.sws.get(), m.yuv->data, m.yuv->linesize, 0, m.height, dst, dst_stride);
    return bytes;
}

}  // namespace quenlor::preview
