// What the writer's sinks (y4m, raw yc, FFmpeg containers) have in common: the interface the
// writer drives them through, and the choices they make alike.
#pragma once

#include <cstdint>
#include <string>

#include "filter_api.h"
#include "video/pool_share.h"
#include "video/video_io.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

namespace quenlor::app {

// Its conversions may borrow the filter's pool (PoolShare).
class FrameSink : public PoolShare {
public:
    virtual ~FrameSink() = default;
    // `time`: when the picture is shown, in the VideoInfo's time base. `layout`: the frame's own,
    // for streams that mix layouts; null for the stream's.
    virtual void write(const PIXEL_YC* pixels, int stride, std::int64_t time, const FrameLayout* layout) = 0;
    virtual void finish() = 0;
    // Whether the output keeps each picture's time (else pictures follow at the frame rate).
    virtual bool keeps_times() const { return false; }
    // What the output did to the frame times that the user should know, or "".
    virtual std::string timing_notice() const { return ""; }
    // Where the part written ends, in seconds of the input's video: the copied streams stop there.
    virtual void end_part_at(double) {}
};

// The unit of the frame times: the VideoInfo's time base, else one frame.
AVRational time_base_of(const VideoInfo& v);

// The pixel format written: the option, else the input's; raw yc input becomes 8-bit 4:4:4.
// Throws HostError (status 2) for an unknown name.
AVPixelFormat output_pixel_format(const OutputOptions& options, const VideoInfo& like);

// Formats PIXEL_YC maps onto directly; others are reached through swscale from the nearest.
bool mappable(AVPixelFormat f);

// "standard output" for "-".
std::string display_name(const std::string& path);

// Refuses formats that take no video stream file by file as the run writes it (images, audio),
// with HostError (status 2) naming `path`.
void check_video_format(const AVOutputFormat* ofmt, const std::string& path);

}  // namespace quenlor::app
