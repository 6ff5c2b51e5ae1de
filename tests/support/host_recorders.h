// Test-side recorders for a PluginHost: the calls the plug-in makes to the host's services,
// and a window system that records what the plug-in asks of it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/plugin_host.h"

namespace quenlor::testing {

// Records the service calls of one host while `recording` is true, and the picture size the
// host's record reads at each fetch during a func_proc.
class ServiceLog {
public:
    using Call = app::PluginHost::ServiceCall;

    explicit ServiceLog(app::PluginHost& host) : host_(host) {
        host.observe_services([this](const Call& call, const FILTER_PROC_INFO* proc_info) { note(call, proc_info); });
    }
    ~ServiceLog() { host_.observe_services(nullptr); }
    ServiceLog(const ServiceLog&) = delete;
    ServiceLog& operator=(const ServiceLog&) = delete;

    int count(Call::Kind kind) const {
        int n = 0;
        for (const Call& c : calls) n += c.kind == kind;
        return n;
    }

    std::vector<Call> calls;
    bool recording = true;
    struct Size {
        int w, h;
    };
    std::vector<Size> sizes_at_fetch;

private:
    void note(const Call& call, const FILTER_PROC_INFO* proc_info) {
        if (call.kind == Call::kFetch && proc_info != nullptr) sizes_at_fetch.push_back({proc_info->w, proc_info->h});
        if (recording) calls.push_back(call);
    }

    app::PluginHost& host_;
};

// A window system that records every call into the recorder made last (one at a time).
// Created windows and fonts get fresh fake handles; GetWindow(settings_window(), GW_OWNER)
// answers main_window().
class RecordingWindowSystem {
public:
    struct Call {
        enum Kind { kCreateWindowEx, kCreateFont, kSendMessage, kGetWindow, kDeleteObject } kind;
        std::vector<std::intptr_t> args;   // numeric and handle arguments, in call order
        std::vector<std::string> strings;  // string arguments, in call order
        std::intptr_t result;
    };

    RecordingWindowSystem() { current() = this; }
    ~RecordingWindowSystem() {
        if (current() == this) current() = nullptr;
    }
    RecordingWindowSystem(const RecordingWindowSystem&) = delete;
    RecordingWindowSystem& operator=(const RecordingWindowSystem&) = delete;

    static HWND settings_window() { return reinterpret_cast<HWND>(std::intptr_t{0x5E77}); }
    static HWND main_window() { return reinterpret_cast<HWND>(std::intptr_t{0x3A11}); }
    // What to hand to PluginHost::set_window_system.
    static app::PluginHost::WindowSystem window_system() { return {&kTable, settings_window()}; }

    std::vector<Call> calls;

private:
    static RecordingWindowSystem*& current() {
        static RecordingWindowSystem* recorder = nullptr;
        return recorder;
    }
    static std::intptr_t h(const void* handle) { return reinterpret_cast<std::intptr_t>(handle); }
    static std::intptr_t record(Call::Kind kind, std::vector<std::intptr_t> args, std::vector<std::string> strings,
                                std::intptr_t result) {
        if (RecordingWindowSystem* r = current()) r->calls.push_back({kind, std::move(args), std::move(strings), result});
        return result;
    }
    static std::intptr_t fresh_handle() {
        RecordingWindowSystem* r = current();
        return r != nullptr ? r->next_handle_++ : 0;
    }

    static HWND create_window(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x, int y,
                              int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
        return reinterpret_cast<HWND>(record(Call::kCreateWindowEx,
                                             {ex_style, style, x, y, width, height, h(parent), h(menu), h(instance), h(param)},
                                             {class_name ? class_name : "", window_name ? window_name : ""},
                                             fresh_handle()));
    }
    static HFONT create_font(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                             DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision,
                             DWORD quality, DWORD pitch_and_family, const char* face) {
        return reinterpret_cast<HFONT>(record(Call::kCreateFont,
                                              {height, width, escapement, orientation, weight, italic, underline,
                                               strike_out, charset, out_precision, clip_precision, quality,
                                               pitch_and_family},
                                              {face ? face : ""}, fresh_handle()));
    }
    static LRESULT send_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        record(Call::kSendMessage, {h(hwnd), message, static_cast<std::intptr_t>(wparam), lparam}, {}, 0);
        return 0;
    }
    static HWND get_window(HWND hwnd, UINT command) {
        const HWND owner = hwnd == settings_window() && command == GW_OWNER ? main_window() : nullptr;
        record(Call::kGetWindow, {h(hwnd), command}, {}, h(owner));
        return owner;
    }
    static BOOL delete_object(HGDIOBJ object) {
        record(Call::kDeleteObject, {h(object)}, {}, 0);
        return TRUE;
    }

    static constexpr WINDOW_FUNCS kTable = {create_window, create_font, send_message, get_window, delete_object};

    std::intptr_t next_handle_ = 0x10000;
};

}  // namespace quenlor::testing
