/*
 * Writes pictures as a y4m stream. The constructor settles the plane layout, sizes a buffer for
 * one frame and writes the stream header, so the header goes out before any picture. Each write
 * converts a picture into that buffer, then puts out a FRAME line and the buffer's bytes; finish
 * closes the output. The layout stays fixed after construction, because the header, the buffer
 * size and the conversion all rest on it.
 */
#include "video/y4m_sink.h"

#include <vector>

#include "video/byte_stream.h"
#include "video/ffmpeg_util.h"
#include "video/pixel_layout.h"
#include "video/y4m.h"
#include "video/yc_convert.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace quenlor::app {

namespace {

class Y4mSink : public FrameSink {
public:
    Y4mSink(const std::string& path, const OutputOptions& options, const VideoInfo& like) : out_(path) {
        AVPixelFormat f = output_pixel_format(options, like);
        // From here on f is the format really written, so the error below names the converted
        // format and not the one asked for.
        if (!mappable(f)) f = conversion_target(f);
        layout_ = layout_of(f);
        Y4mHeader h;
        h.width = like.width;
        h.height = like.height;
        h.fps_num = like.fps_num;
        h.fps_den = like.fps_den;
        h.sar_num = like.sar_num;
        h.sar_den = like.sar_den;
        mixed_ = like.mixed_layout;
        h.interlace = mixed_ ? 'm' : y4m_interlace(like.field_order);
        h.chroma = y4m_chroma_tag(chroma_family(layout_), layout_.bit_depth, like.chroma_location);
        if (h.chroma.empty())
            throw HostError(display_name(path) + ": y4m has no layout for " + av_get_pix_fmt_name(f) +
                            "; choose another pixel format", 2);
        // A chosen pixel format can make the input's YSCSS entry disagree with the new chroma tag,
        // so that entry is dropped; with no format chosen, every extension passes through.
        for (const std::string& x : like.y4m_extensions)
            if ((options.pixel_format.empty() && options.default_pixel_format.empty()) || x.compare(0, 6, "YSCSS=") != 0)
                h.extensions.push_back(x);
        fields_ = is_interlaced(like.field_order);
        width_ = like.width;
        height_ = like.height;
        Y4mChroma chroma;
        y4m_chroma_info(h.chroma, &chroma);
        buffer_.resize(static_cast<std::size_t>(y4m_frame_bytes(chroma, width_, height_)));
        const std::string header = format_y4m_header(h);
        out_.write(header.data(), header.size());
    }

    void write(const PIXEL_YC* pixels, int stride, std::int64_t, const FrameLayout* layout) override {
        const PlaneRefs planes = packed_planes(layout_, buffer_.data(), width_, height_);
        // A mixed stream handed no layout falls back to the stream-wide fields_ for its chroma and
        // to a default FrameLayout for its tag.
        const bool own = mixed_ && layout != nullptr;
        yc_to_planes(layout_, pixels, stride, width_, height_, own ? layout->chroma_fields : fields_, planes, thread_pool());
        if (mixed_) {
            // Every frame of an "Im" stream says how it is laid out.
            FrameLayout stream;
            const std::string line = "FRAME I" + y4m_frame_tag(own ? *layout : stream) + "\n";
            out_.write(line.data(), line.size());
        } else {
            out_.write("FRAME\n", 6);
        }
        out_.write(buffer_.data(), buffer_.size());
    }

    void finish() override { out_.close(); }

private:
    ByteOutput out_;
    PlaneLayout layout_;
    bool fields_ = false, mixed_ = false;
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<FrameSink> open_y4m_sink(const std::string& path, const OutputOptions& options, const VideoInfo& like) {
    return std::make_unique<Y4mSink>(path, options, like);
}

}  // namespace quenlor::app
