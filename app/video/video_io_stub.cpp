// Placeholder bodies until the readers and writers land.
#include "video/video_io.h"

namespace quenlor::app {

// Empty but complete: the defaulted destructors below delete an Impl through unique_ptr, which
// needs the full type.
struct VideoReader::Impl {};
struct VideoWriter::Impl {};

const char* field_order_name(FieldOrder order) {
    switch (order) {
        case FieldOrder::kProgressive: return "progressive";
        case FieldOrder::kTopFirst: return "tff";
        case FieldOrder::kBottomFirst: return "bff";
        default: return "unknown";
    }
}

// Defined with the same signature in video_io.cpp, so one program can link only one of the two;
// field_order_name() likewise.
FieldOrder parse_field_order(const std::string& text) {
    if (text == "tff" || text == "top") return FieldOrder::kTopFirst;
    if (text == "bff" || text == "bottom") return FieldOrder::kBottomFirst;
    if (text == "progressive" || text == "p") return FieldOrder::kProgressive;
    throw HostError("unknown field order '" + text + "': use tff, bff or progressive", 2);
}

VideoReader::VideoReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the header, where Impl is only declared.
VideoReader::~VideoReader() = default;
// Throws before any reader exists, so callers meet the error at open and not at the first frame.
std::unique_ptr<VideoReader> VideoReader::open(const InputOptions&) { throw HostError("video input is not built yet"); }
// Returns a reference, so the empty value is static to outlive the call.
const VideoInfo& VideoReader::info() const { static VideoInfo none; return none; }
const std::string& VideoReader::path() const { static std::string none; return none; }
std::string VideoReader::conversion_notice() const { return {}; }
int VideoReader::width() const { return 0; }
int VideoReader::height() const { return 0; }
int VideoReader::frame_count() const { return 0; }
// Throws because returning normally would leave dst unfilled while the caller takes it for a
// picture.
void VideoReader::read_frame(int, PIXEL_YC*, int) { throw HostError("video input is not built yet"); }
// Agrees with end_known() and a frame_count() of 0: a loop on has_frame(r) stops at r = 0.
bool VideoReader::has_frame(int) { return false; }
bool VideoReader::end_known() const { return true; }
VideoReader::Stats VideoReader::stats() const { return {}; }

VideoWriter::VideoWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoWriter::~VideoWriter() = default;
// Throws like open(), so no writer comes from here for write_frame() or finish() to act on.
std::unique_ptr<VideoWriter> VideoWriter::create(const OutputOptions&, const VideoInfo&, const VideoReader*) {
    throw HostError("video output is not built yet");
}
void VideoWriter::write_frame(const PIXEL_YC*, int) {}
void VideoWriter::finish() {}
const std::vector<std::string>& VideoWriter::notices() const { static std::vector<std::string> none; return none; }
// Stays 0, in step with a write_frame() that discards its picture.
long long VideoWriter::frames_written() const { return 0; }

std::int16_t luma_to_yc(int, int) { return 0; }
int luma_from_yc(int, int) { return 0; }
std::int16_t chroma_to_yc(int, int) { return 0; }
int chroma_from_yc(int, int) { return 0; }

}  // namespace quenlor::app
