/*
 * Converts field orders to and from text, and routes FFmpeg's log through one callback for the
 * whole process. The callback serves two ends: printing, which follows the log level, and
 * g_watched, where a LogWatch registers a context for as long as it lives and take() collects its
 * message. Messages are kept even while printing is quiet, since FFmpeg applies the level only in
 * its default printer. g_watch_mutex guards the map, as messages can come from decoder threads.
 */
#include "video/video_io.h"

#include "video/ffmpeg_util.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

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

// Takes back the names field_order_name() gives, except "unknown", which throws like any other
// text.
FieldOrder parse_field_order(const std::string& text) {
    if (text == "tff" || text == "top") return FieldOrder::kTopFirst;
    if (text == "bff" || text == "bottom") return FieldOrder::kBottomFirst;
    if (text == "progressive" || text == "p") return FieldOrder::kProgressive;
    throw HostError("unknown field order '" + text + "': use tff, bff or progressive", 2);
}

namespace {

bool g_messages_chosen = false;
std::once_flag g_callback_once;
std::mutex g_watch_mutex;
struct Watched {
    int level;
    std::string message;  // the first one at that level or worse
};
std::map<const void*, Watched> g_watched;  // by context

// Passes messages to FFmpeg's own printer (which applies the log level) and keeps the first
// error of each watched decoder.
void log_callback(void* context, int level, const char* format, va_list args) {
    if (context != nullptr) {
        std::lock_guard<std::mutex> lock(g_watch_mutex);
        const auto it = g_watched.find(context);
        // Lower levels are worse in FFmpeg: a watch at AV_LOG_ERROR (16) keeps a fatal message (8)
        // but not a warning (24).
        if (it != g_watched.end() && level <= it->second.level && it->second.message.empty()) {
            char line[256];
            // Formatting uses up a va_list, and the default printer below still needs args.
            va_list copy;
            va_copy(copy, args);
            std::vsnprintf(line, sizeof line, format, copy);
            va_end(copy);
            // Notices that a figure is only estimated say nothing of the data: never a reason.
            if (std::strstr(line, "Estimating duration from bitrate") == nullptr &&
                std::strstr(line, "not enough frames to estimate rate") == nullptr) {
                std::string& m = it->second.message;
                m = line;
                while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
                // An empty message stands for no error, so one that trims to nothing still has to
                // leave some text.
                if (m.empty()) m = "error";
            }
        }
    }
    av_log_default_callback(context, level, format, args);
}

void install_callback() {
    std::call_once(g_callback_once, [] { av_log_set_callback(log_callback); });
}

}  // namespace

void show_ffmpeg_messages(bool shown) {
    install_callback();
    // Keeps a later quiet_ffmpeg_by_default() from undoing the explicit choice.
    g_messages_chosen = true;
    av_log_set_level(shown ? AV_LOG_WARNING : AV_LOG_QUIET);
}

void quiet_ffmpeg_by_default() {
    install_callback();
    if (!g_messages_chosen) av_log_set_level(AV_LOG_QUIET);
}

LogWatch::LogWatch(const void* context, int level) : context_(context) {
    install_callback();
    std::lock_guard<std::mutex> lock(g_watch_mutex);
    g_watched[context_] = Watched{level, ""};
}

LogWatch::~LogWatch() {
    std::lock_guard<std::mutex> lock(g_watch_mutex);
    g_watched.erase(context_);
}

std::string LogWatch::take() {
    std::lock_guard<std::mutex> lock(g_watch_mutex);
    std::string message;
    // The swap empties the stored message, which lets the callback record the next error for this
    // context.
    message.swap(g_watched[context_].message);
    return message;
}

}  // namespace quenlor::app
