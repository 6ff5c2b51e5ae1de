#include "video/ffmpeg_util.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/plugin_host.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace quenlor::app {

InputContextPtr open_input_container(const std::string& path) {
    quiet_ffmpeg_by_default();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) throw HostError(path + ": no such file; check the input path");
        throw HostError("cannot read " + path + ": " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) throw HostError(path + " is a directory; give a video file");
    if (S_ISREG(st.st_mode) && st.st_size == 0) throw HostError(path + " is empty; give a video file");
    AVFormatContext* raw = nullptr;
    const int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (err == AVERROR(EACCES)) throw HostError("cannot read " + path + ": permission denied; check its permissions");
    if (err < 0)
        throw HostError(path + " is not a video file FFmpeg can read (" + av_error_text(err) +
                        "); for raw PIXEL_YC give --format yc --width W --height H");
    InputContextPtr ctx(raw);
    const int info = avformat_find_stream_info(ctx.get(), nullptr);
    if (info < 0) throw HostError(path + ": cannot read the stream information (" + av_error_text(info) + ")");
    return ctx;
}

namespace {

constexpr AVPixelFormat kDirect[] = {
    AV_PIX_FMT_YUV420P,     AV_PIX_FMT_YUV422P,     AV_PIX_FMT_YUV411P,     AV_PIX_FMT_YUV444P,
    AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUVA420P,
    AV_PIX_FMT_YUVA422P,    AV_PIX_FMT_YUVA444P,    AV_PIX_FMT_YUVA420P10LE, AV_PIX_FMT_YUVA422P10LE,
    AV_PIX_FMT_YUVA444P10LE,
};

}  // namespace

bool is_direct_format(AVPixelFormat format) {
    for (const AVPixelFormat f : kDirect)
        if (f == format) return true;
    return false;
}

AVPixelFormat conversion_target(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d == nullptr) return AV_PIX_FMT_YUV420P;
    const bool deep = d->comp[0].depth > 8;
    const bool rgb = (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    if (d->nb_components < 3) return deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;  // gray
    if (rgb || d->log2_chroma_w == 0) return deep ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV444P;
    if (d->log2_chroma_w == 1 && d->log2_chroma_h == 0) return deep ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P;
    if (d->log2_chroma_w == 2 && d->log2_chroma_h == 0) return deep ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV411P;
    return deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
}

}  // namespace quenlor::app
