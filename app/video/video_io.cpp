#include "video/video_io.h"

#include "video/ffmpeg_util.h"

extern "C" {
#include <libavutil/log.h>
}

namespace quenlor::app {

const char* field_order_name(FieldOrder order) {
    switch (order) {
        case FieldOrder::kProgressive: return "progressive";
        case FieldOrder::kTopFirst: return "tff";
        case FieldOrder::kBottomFirst: return "bff";
        default: return "unknown";
    }
}

FieldOrder parse_field_order(const std::string& text) {
    if (text == "tff" || text == "top") return FieldOrder::kTopFirst;
    if (text == "bff" || text == "bottom") return FieldOrder::kBottomFirst;
    if (text == "progressive" || text == "p") return FieldOrder::kProgressive;
    throw HostError("unknown field order '" + text + "': use tff, bff or progressive", 2);
}

namespace {
bool g_messages_chosen = false;
}

void show_ffmpeg_messages(bool shown) {
    g_messages_chosen = true;
    av_log_set_level(shown ? AV_LOG_WARNING : AV_LOG_QUIET);
}

void quiet_ffmpeg_by_default() {
    if (!g_messages_chosen) av_log_set_level(AV_LOG_QUIET);
}

}  // namespace quenlor::app
