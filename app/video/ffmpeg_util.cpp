/*
 * Opens input containers with error messages a user can act on, and translates FFmpeg's pixel
 * formats, field orders and chroma sitings to the host's own values and back. Opening goes from
 * cheap file checks to FFmpeg's own attempt, with the log captured along the way to explain bare
 * error codes. The pixel format functions meet in one table of directly mappable layouts:
 * is_direct_format tests against it, and the results of conversion_target all belong to it.
 */
#include "video/ffmpeg_util.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/host_error.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace quenlor::app {

namespace {

// Whether a demuxer knows the file by its content, not only by its name.
bool recognised(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    // Format probes may read past buf_size, so the buffer carries zeroed padding beyond the 4096
    // bytes.
    std::vector<unsigned char> buf(4096 + AVPROBE_PADDING_SIZE, 0);
    const std::size_t got = std::fread(buf.data(), 1, 4096, f);
    std::fclose(f);
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = buf.data();
    // The count read, not the buffer's size, so that a short file isn't judged by its padding.
    probe.buf_size = static_cast<int>(got);
    return av_probe_input_format(&probe, 1) != nullptr;
}

}  // namespace

InputContextPtr open_input_container(const std::string& path, std::string* end_message) {
    quiet_ffmpeg_by_default();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) throw HostError(path + ": no such file; check the input path");
        throw HostError("cannot read " + path + ": " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) throw HostError(path + " is a directory; give a video file");
    // Only a regular file's size counts here: a pipe can also report 0 while data is still to
    // come.
    if (S_ISREG(st.st_mode) && st.st_size == 0) throw HostError(path + " is empty; give a video file");
    // Allocated before opening so that the log watch has a context to match. On failure
    // avformat_open_input frees it and nulls raw, so the throws below leak nothing.
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) throw HostError("out of memory opening " + path);
    // A demuxer that recognises the file and then fails says why in the log only.
    std::string why;
    int err = 0;
    {
        LogWatch watch(raw);
        err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
        why = watch.take();
    }
    if (err == AVERROR(EACCES)) throw HostError("cannot read " + path + ": permission denied; check its permissions");
    // The tests run from the most specific cause to the least, since the plain err < 0 further
    // down would catch these cases too.
    if (err < 0 && why.find("moov atom not found") != std::string::npos)
        throw HostError(path + ": the MP4/MOV file is incomplete: its index (moov atom) is missing, as when a recording "
                        "or a copy stops early, and nothing can be read without it");
    if (err < 0 && !why.empty() && recognised(path))
        throw HostError(path + " is damaged: " + why + " (" + av_error_text(err) + ")");
    if (err < 0)
        throw HostError(path + " is not a video file FFmpeg can read (" + av_error_text(err) +
                        "); for raw PIXEL_YC give --format yc --width W --height H");
    InputContextPtr ctx(raw);
    LogWatch watch(raw, AV_LOG_WARNING);
    const int info = avformat_find_stream_info(ctx.get(), nullptr);
    if (info < 0) throw HostError(path + ": cannot read the stream information (" + av_error_text(info) + ")");
    // A short file is read to its end here, and what the demuxer met there is said only now.
    if (end_message != nullptr) *end_message = ctx->pb != nullptr && avio_feof(ctx->pb) ? watch.take() : "";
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

// Picks a direct format near the source's subsampling and depth: nv12, halved both ways at 8 bits,
// becomes yuv420p, and yuv422p12le becomes yuv422p10le.
AVPixelFormat conversion_target(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d == nullptr) return AV_PIX_FMT_YUV420P;
    const bool deep = d->comp[0].depth > 8;
    const bool rgb = (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    if (d->nb_components < 3) return deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;  // gray
    if (rgb || d->log2_chroma_w == 0) return deep ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV444P;
    if (d->log2_chroma_w == 1 && d->log2_chroma_h == 0) return deep ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P;
    // The direct formats have no 10-bit 4:1:1, so deep samples go to 4:2:2, which has more chroma
    // columns and loses none.
    if (d->log2_chroma_w == 2 && d->log2_chroma_h == 0) return deep ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV411P;
    return deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
}

// Needs a format that has a descriptor. Gray with alpha has two components and so does not count
// as mono.
PlaneLayout layout_of(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return PlaneLayout{d->log2_chroma_w, d->log2_chroma_h, d->comp[0].depth, d->nb_components == 1};
}

bool is_full_range_format(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ411P || format == AV_PIX_FMT_YUVJ440P;
}

FieldOrder from_av_field_order(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_PROGRESSIVE: return FieldOrder::kProgressive;
        case AV_FIELD_TT:
        case AV_FIELD_TB: return FieldOrder::kTopFirst;
        case AV_FIELD_BB:
        case AV_FIELD_BT: return FieldOrder::kBottomFirst;
        default: return FieldOrder::kUnknown;
    }
}

// Not an exact inverse: TB is read as kTopFirst and comes back as TT.
AVFieldOrder to_av_field_order(FieldOrder order) {
    switch (order) {
        case FieldOrder::kProgressive: return AV_FIELD_PROGRESSIVE;
        case FieldOrder::kTopFirst: return AV_FIELD_TT;
        case FieldOrder::kBottomFirst: return AV_FIELD_BB;
        default: return AV_FIELD_UNKNOWN;
    }
}

std::string chroma_location_name(AVChromaLocation location) {
    switch (location) {
        case AVCHROMA_LOC_LEFT: return "left";
        case AVCHROMA_LOC_CENTER: return "center";
        case AVCHROMA_LOC_TOPLEFT: return "topleft";
        default: return "";
    }
}

// Undoes chroma_location_name for its three names; any other text, including what it gives for
// unlisted sitings, becomes unspecified.
AVChromaLocation chroma_location_of(const std::string& name) {
    if (name == "left") return AVCHROMA_LOC_LEFT;
    if (name == "center") return AVCHROMA_LOC_CENTER;
    if (name == "topleft") return AVCHROMA_LOC_TOPLEFT;
    return AVCHROMA_LOC_UNSPECIFIED;
}

}  // namespace quenlor::app
