/*
 * Reads a y4m stream one picture at a time. Construction parses the stream header, fills the
 * VideoInfo and notes where the frames begin; each next call then reads a FRAME line and a fixed
 * number of picture bytes and converts them to PIXEL_YC. The position in the input is shared
 * state: next moves it forward, and seek_back puts it back on an earlier frame or on the start of
 * the data. For mixed streams, last_layout gives the layout taken from the latest FRAME line.
 */
#include "video/y4m_source.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "video/byte_stream.h"
#include "video/pixel_layout.h"
#include "video/y4m.h"
#include "video/yc_convert.h"

namespace quenlor::app {

namespace {

class Y4mSource : public FrameSource {
public:
    Y4mSource(const std::string& path, const InputOptions& options, VideoInfo* info, std::string* notice)
        : in_(path), override_(options.interlace_override) {
        std::string line;
        bool complete = false;
        // Without its newline the header may be cut inside a parameter, so an incomplete line is
        // refused even if it would parse. A line at the length limit gets its own message, since
        // its newline may simply lie further on.
        if (!in_.read_line(&line, kMaxLine, &complete) || !complete)
            throw HostError(in_.name() + (line.size() >= kMaxLine ? ": y4m stream header longer than " + std::to_string(kMaxLine) + " bytes"
                                                                  : std::string(": empty or cut-off y4m stream header")) +
                            "; expected \"YUV4MPEG2 W<width> H<height> ...\" and a newline");
        header_ = parse_y4m_header(line, in_.name());
        check_picture_size(in_.name(), header_.width, header_.height, options, header_.sar_num, header_.sar_den);
        y4m_chroma_info(header_.chroma, &chroma_);
        frame_bytes_ = y4m_frame_bytes(chroma_, header_.width, header_.height);
        buffer_.resize(static_cast<std::size_t>(frame_bytes_));
        // On a pipe this stays 0 and is not used, as seek_back returns before reaching it.
        if (in_.seekable()) data_start_ = in_.tell();

        info->width = header_.width;
        info->height = header_.height;
        info->fps_num = header_.fps_num;
        info->fps_den = header_.fps_den;
        info->sar_num = header_.sar_num;
        info->sar_den = header_.sar_den;
        info->field_order = effective_order(y4m_field_order(header_.interlace), override_);
        info->pixel_format = chroma_.alpha ? "yuv444p" : chroma_.pixel_format;
        info->bit_depth = chroma_.layout.bit_depth;
        info->chroma = chroma_.family;
        info->chroma_location = chroma_.location;
        info->container = "y4m";
        info->codec = "rawvideo";
        info->y4m_extensions = header_.extensions;
        info->mixed_layout = mixed();
        // With plain FRAME lines every frame takes the same room; a cut-off last frame counts.
        if (in_.seekable() && in_.size() >= 0) {
            // The 6 is the length of FRAME and its newline. Rounding up counts a partial frame:
            // with 12 picture bytes the step is 18, and 40 bytes of data give (40 + 17) / 18 = 3
            // frames.
            const long long step = frame_bytes_ + 6;
            info->frame_count = static_cast<int>((in_.size() - data_start_ + step - 1) / step);
        }
        if (chroma_.alpha) *notice = in_.name() + ": the alpha plane of C444alpha is dropped";
    }

    bool next(int index, PIXEL_YC* dst, int stride) override {
        std::string line;
        bool complete = false;
        if (!in_.read_line(&line, kMaxLine, &complete)) return false;
        // The tag must end the line or be followed by a space, so FRAMEX is not taken for a frame.
        const bool frame_tag = line.compare(0, 5, "FRAME") == 0 && (line.size() == 5 || line[5] == ' ');
        // Data that ends inside "FRAME ..." is a cut file; anything else is not a frame at all.
        if (!complete && line.size() < kMaxLine && (frame_tag || std::string("FRAME").compare(0, line.size(), line) == 0))
            throw HostError(in_.name() + ": " + frame_text(index) + " is truncated (cut-off FRAME line)");
        if (!frame_tag || !complete)
            throw HostError(in_.name() + ": " + frame_text(index) + " is corrupt: expected a FRAME line before its " +
                            std::to_string(frame_bytes_) + " bytes of picture, found \"" + printable(line, 16) +
                            "\"; the stream header or an earlier frame may give the wrong size");
        // Anything after the tag makes the line longer than the 6 bytes seek_back counts on, so
        // from now on it goes back to the start instead of computing an offset.
        if (line.size() > 5) plain_frames_ = false;
        layout_ = layout_of(line);
        // A short read is an error, not the end of the stream; the data may end only before a
        // FRAME line.
        const std::size_t got = in_.read(buffer_.data(), buffer_.size());
        if (got < buffer_.size())
            throw HostError(in_.name() + ": " + frame_text(index) + " is truncated (" + std::to_string(got) + " of " +
                            std::to_string(buffer_.size()) + " bytes)");

        const int w = header_.width, h = header_.height;
        planes_to_yc(chroma_.layout, packed_planes(chroma_.layout, buffer_.data(), w, h), w, h, layout_.chroma_fields, dst,
                     stride, thread_pool());
        return true;
    }

    // Returns the index of the frame that next will read, or -1 when the input can't seek. This
    // may be 0 instead of the index asked for, and the caller then has to read forward from there.
    int seek_back(int index) override {
        if (!in_.seekable()) return -1;
        if (plain_frames_ && index > 0) {
            // Frames sit at fixed offsets as long as every FRAME line is bare; check the guess.
            const long long offset = data_start_ + static_cast<long long>(index) * (frame_bytes_ + 6);
            // With data starting at byte 60 and 12 picture bytes, frame 3 is sought at 60 + 3 * 18
            // = 114. plain_frames_ speaks only for lines read so far, hence the look at the tag
            // itself.
            if (offset + 6 <= in_.size()) {
                char tag[6] = {};
                in_.seek(offset);
                if (in_.read(tag, 6) == 6 && std::memcmp(tag, "FRAME\n", 6) == 0) {
                    // The check consumed the tag, and next has to start on it.
                    in_.seek(offset);
                    return index;
                }
            }
        }
        in_.seek(data_start_);
        return 0;
    }

    std::optional<FrameLayout> last_layout() const override {
        if (!mixed()) return std::nullopt;
        return layout_;
    }
    bool seekable() const override { return in_.seekable(); }
    void cancel() override { in_.cancel(); }

private:
    // Bounds the search for a newline in data that is not made of lines.
    static constexpr std::size_t kMaxLine = 4096;

    bool mixed() const { return override_ == FieldOrder::kUnknown && header_.interlace == 'm'; }

    // The layout of a frame: for mixed streams (Im) the frame's own I parameter, else the
    // stream's order (or the override).
    FrameLayout layout_of(const std::string& frame_line) const {
        if (mixed()) return y4m_frame_layout(frame_line);
        FrameLayout layout;
        layout.order = effective_order(y4m_field_order(header_.interlace), override_);
        layout.chroma_fields = is_interlaced(layout.order);
        return layout;
    }

    // Up to `n` bytes of `bytes` for a message, with others than printable ASCII as \xNN.
    static std::string printable(const std::string& bytes, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < bytes.size() && i < n; ++i) {
            // Unsigned, so that bytes from 0x80 up print as two hex digits and not as a
            // sign-extended int.
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
                out += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            }
        }
        if (bytes.size() > n) out += "...";
        return out;
    }

    ByteInput in_;
    FieldOrder override_;
    Y4mHeader header_;
    Y4mChroma chroma_;
    long long frame_bytes_ = 0, data_start_ = 0;
    std::vector<std::uint8_t> buffer_;
    bool plain_frames_ = true;
    FrameLayout layout_;
};

}  // namespace

std::unique_ptr<FrameSource> open_y4m_source(const std::string& path, const InputOptions& options, VideoInfo* info,
                                             std::string* notice) {
    return std::make_unique<Y4mSource>(path, options, info, notice);
}

}  // namespace quenlor::app
