/*
 * Settles, from the options and the input's description, the time unit, pixel format and container
 * choices the output sinks share, refusing unusable ones with status 2.
 */
#include "video/frame_sink.h"

#include <cstring>

#include "core/host_error.h"
#include "video/ffmpeg_util.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace quenlor::app {

AVRational time_base_of(const VideoInfo& v) {
    // Without a time base one tick is one frame: 30000/1001 frames per second gives 1001/30000 of
    // a second.
    return v.time_base_num > 0 && v.time_base_den > 0 ? AVRational{v.time_base_num, v.time_base_den}
                                                      : AVRational{v.fps_den, v.fps_num};
}

AVPixelFormat output_pixel_format(const OutputOptions& options, const VideoInfo& like) {
    // The explicit option wins, then the default, then the input's own format.
    std::string name = options.pixel_format.empty() ? options.default_pixel_format : options.pixel_format;
    if (name.empty()) name = like.pixel_format == "yc" || like.pixel_format.empty() ? "yuv444p" : like.pixel_format;
    const AVPixelFormat f = av_get_pix_fmt(name.c_str());
    if (f == AV_PIX_FMT_NONE) throw HostError("unknown pixel format '" + name + "'; `ffmpeg -pix_fmts` lists them", 2);
    return f;
}

bool mappable(AVPixelFormat f) {
    if (f == AV_PIX_FMT_GRAY8 || f == AV_PIX_FMT_GRAY10LE) return true;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    // is_direct_format accepts alpha formats, so they are excluded here. Testing it first also
    // keeps the null descriptor of an unknown format from being read.
    return is_direct_format(f) && !(d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

std::string display_name(const std::string& path) { return path == "-" ? "standard output" : path; }

void check_video_format(const AVOutputFormat* ofmt, const std::string& path) {
    // Comparing only six characters also catches image2pipe.
    if (std::strncmp(ofmt->name, "image2", 6) == 0 || std::strcmp(ofmt->name, "apng") == 0 ||
        std::strcmp(ofmt->name, "gif") == 0 || std::strcmp(ofmt->name, "webp") == 0)
        throw HostError(path + ": image output is not supported; write a video file (.mkv, .avi, .mov, .mp4, .y4m) "
                        "and take pictures from it with ffmpeg", 2);
    if (ofmt->video_codec == AV_CODEC_ID_NONE)
        throw HostError(path + ": the " + ofmt->name + " format holds no video; choose a video container", 2);
}

}  // namespace quenlor::app
