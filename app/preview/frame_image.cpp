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
    app::FramePtr yuv{av_frame_alloc()}, rgb{av_frame_alloc()};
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
    allocate(m.rgb, AV_PIX_FMT_RGB24, width, height);
    m.sws.reset(sws_getContext(width, height, AV_PIX_FMT_YUV444P, width, height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr,
                               nullptr, nullptr));
    if (!m.sws) throw HostError("FFmpeg's scaler cannot turn YUV into RGB here");
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(m.sws.get(), bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
}

RgbaConverter::~RgbaConverter() = default;

std::string RgbaConverter::convert(const PIXEL_YC* picture, int stride) {
    Impl& m = *impl_;
    if (av_frame_make_writable(m.yuv.get()) < 0 || av_frame_make_writable(m.rgb.get()) < 0)
        throw HostError("out of memory for a preview picture");
    app::PlaneRefs planes;
    for (int i = 0; i < 3; ++i) {
        planes.data[i] = m.yuv->data[i];
        planes.linesize[i] = m.yuv->linesize[i];
    }
    app::yc_to_planes(app::PlaneLayout{}, picture, stride, m.width, m.height, false, planes);
    sws_scale(m.sws.get(), m.yuv->data, m.yuv->linesize, 0, m.height, m.rgb->data, m.rgb->linesize);
    // The canvas takes RGBA; the RGB values are the converter's, untouched.
    std::string bytes(static_cast<std::size_t>(m.width) * m.height * 4, '\xff');
    char* out = bytes.data();
    for (int y = 0; y < m.height; ++y) {
        const unsigned char* in = m.rgb->data[0] + static_cast<std::ptrdiff_t>(y) * m.rgb->linesize[0];
        for (int x = 0; x < m.width; ++x, out += 4, in += 3) {
            out[0] = static_cast<char>(in[0]);
            out[1] = static_cast<char>(in[1]);
            out[2] = static_cast<char>(in[2]);
        }
    }
    return bytes;
}

}  // namespace quenlor::preview
