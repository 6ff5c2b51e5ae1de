/*
 * Reads headerless raw pixels a whole frame at a time and unpacks them into the caller's picture.
 * The constructor takes the size from the options, derives the frame's byte count and fills in the
 * stream's description. Reading is sequential from there: next takes the following frame, and only
 * seek_back moves the position.
 */
#include "video/yc_source.h"

#include <vector>

#include "video/byte_stream.h"

namespace quenlor::app {

namespace {

class YcSource : public FrameSource {
public:
    YcSource(const std::string& path, const InputOptions& options, VideoInfo* info)
        : in_(path), width_(options.width), height_(options.height) {
        // Checked before frame_bytes_ is derived, as that is the divisor in the tests below. A 720
        // x 480 picture gives 2,073,600 bytes.
        check_picture_size(in_.name(), width_, height_, options);
        frame_bytes_ = static_cast<std::size_t>(width_) * height_ * 6;
        // A size that is not a whole number of frames means a wrong --width or --height, or a
        // cut file: either way the last frame would fail only at the end of the run.
        if (in_.seekable() && in_.size() % static_cast<long long>(frame_bytes_) != 0)
            throw HostError(in_.name() + ": " + std::to_string(in_.size()) + " bytes is not a whole number of " +
                            std::to_string(width_) + "x" + std::to_string(height_) + " frames of " +
                            std::to_string(frame_bytes_) + " bytes (" +
                            std::to_string(in_.size() / static_cast<long long>(frame_bytes_)) + " frames and " +
                            std::to_string(in_.size() % static_cast<long long>(frame_bytes_)) +
                            " bytes over); check --width and --height, or whether the file is cut");
        buffer_.resize(frame_bytes_);
        info->width = width_;
        info->height = height_;
        // The raw data carries no frame rate, so this one is fixed.
        info->fps_num = 30000;
        info->fps_den = 1001;
        info->field_order = options.interlace_override;
        info->pixel_format = "yc";
        info->bit_depth = 16;
        info->chroma = "444";
        info->container = "yc";
        info->codec = "yc";
        // Input that cannot seek leaves the caller's frame_count as it was.
        if (in_.seekable()) info->frame_count = static_cast<int>((in_.size() + frame_bytes_ - 1) / frame_bytes_);
    }

    bool next(int index, PIXEL_YC* dst, int stride) override {
        // The index only names the frame in the error; the data comes from the current position.
        // No bytes at all is the normal end, while a partial frame throws before dst is touched.
        const std::size_t got = in_.read(buffer_.data(), frame_bytes_);
        if (got == 0) return false;
        if (got < frame_bytes_)
            throw HostError(in_.name() + ": " + frame_text(index) + " is truncated (" + std::to_string(got) + " of " +
                            std::to_string(frame_bytes_) + " bytes)");
        const std::uint8_t* p = buffer_.data();
        for (int y = 0; y < height_; ++y) {
            PIXEL_YC* row = dst + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width_; ++x, p += 6) {
                // The pair is joined as 0 to 65535 and the cast restores the sign: fe ff gives
                // 65534, stored as -2.
                row[x].y = static_cast<std::int16_t>(p[0] | (p[1] << 8));
                row[x].cb = static_cast<std::int16_t>(p[2] | (p[3] << 8));
                row[x].cr = static_cast<std::int16_t>(p[4] | (p[5] << 8));
            }
        }
        return true;
    }

    int seek_back(int index) override {
        if (!in_.seekable()) return -1;
        // Widened before multiplying, since offsets outgrow 32 bits: frame 2000 at 720 x 480
        // starts at byte 4,147,200,000. The index is not checked against the frame count.
        in_.seek(static_cast<long long>(index) * static_cast<long long>(frame_bytes_));
        return index;
    }
    bool seekable() const override { return in_.seekable(); }
    void cancel() override { in_.cancel(); }

private:
    ByteInput in_;
    int width_, height_;
    std::size_t frame_bytes_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<FrameSource> open_yc_source(const std::string& path, const InputOptions& options, VideoInfo* info) {
    return std::make_unique<YcSource>(path, options, info);
}

}  // namespace quenlor::app
