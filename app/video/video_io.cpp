#include "video/video_io.h"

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

}  // namespace quenlor::app
