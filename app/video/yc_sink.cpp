/*
 * Writes pictures as raw pixels with no header, six bytes each, through one row buffer that is
 * packed low byte first and handed to the output before the next row overwrites it.
 */
#include "video/yc_sink.h"

#include <vector>

#include "video/byte_stream.h"

namespace quenlor::app {

namespace {

class YcSink : public FrameSink {
public:
    YcSink(const std::string& path, const VideoInfo& like) : out_(path), width_(like.width), height_(like.height) {
        buffer_.resize(static_cast<std::size_t>(width_) * 6);
    }

    void write(const PIXEL_YC* pixels, int stride, std::int64_t, const FrameLayout*) override {
        for (int y = 0; y < height_; ++y) {
            // The stride counts pixels, not bytes, so whatever lies past width_ in a row is
            // skipped.
            const PIXEL_YC* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
            std::uint8_t* p = buffer_.data();
            for (int x = 0; x < width_; ++x, p += 6) {
                // Going through uint16 lets the split below work on the bit pattern of a negative
                // value: -2 becomes 0xfffe and is stored as fe ff, whatever the host's byte order.
                const std::uint16_t v[3] = {static_cast<std::uint16_t>(row[x].y), static_cast<std::uint16_t>(row[x].cb),
                                            static_cast<std::uint16_t>(row[x].cr)};
                for (int i = 0; i < 3; ++i) {
                    p[2 * i] = static_cast<std::uint8_t>(v[i] & 0xff);
                    p[2 * i + 1] = static_cast<std::uint8_t>(v[i] >> 8);
                }
            }
            out_.write(buffer_.data(), buffer_.size());
        }
    }

    void finish() override { out_.close(); }

private:
    ByteOutput out_;
    int width_, height_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<FrameSink> open_yc_sink(const std::string& path, const VideoInfo& like) {
    return std::make_unique<YcSink>(path, like);
}

}  // namespace quenlor::app
