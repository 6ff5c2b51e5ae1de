// The preview's window system, handed to the plug-in through EXFUNC::window: it records the
// controls and fonts the plug-in creates in its settings panel (the page draws them), and it
// plays the owner window, whose keyboard and wheel shortcuts step through the clip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter_api.h"

namespace quenlor::preview {

// Win32 virtual-key codes of the owner's shortcuts.
enum : WPARAM {
    kVkPageUp = 0x21,
    kVkPageDown = 0x22,
    kVkEnd = 0x23,
    kVkHome = 0x24,
    kVkLeft = 0x25,
    kVkRight = 0x27,
};

struct FontInfo {
    std::intptr_t handle = 0;
    int height = 0, weight = 0;
    DWORD charset = 0, quality = 0, pitch_and_family = 0;
    std::string face;
    bool deleted = false;
};

struct ControlInfo {
    std::intptr_t handle = 0;
    int id = 0;  // the control identifier (CreateWindowEx's menu argument)
    std::string window_class, caption;
    DWORD style = 0, ex_style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::intptr_t font = 0;  // set by WM_SETFONT
    int focus_drops = 0;     // WM_KILLFOCUS messages the control was sent
};

class PreviewWindows {
public:
    PreviewWindows();
    ~PreviewWindows();
    PreviewWindows(const PreviewWindows&) = delete;
    PreviewWindows& operator=(const PreviewWindows&) = delete;

    // The table to hand the plug-in. The calls in it reach this object while it is bound (one
    // window system is bound at a time; the plug-in calls it only from inside func_WndProc).
    static const WINDOW_FUNCS& table();
    void bind();
    void unbind();

    // The panel's handle, for FILTER::hwnd and func_WndProc.
    HWND settings_window() const { return settings_; }
    HWND owner_window() const;
    const std::vector<ControlInfo>& controls() const { return controls_; }
    const std::vector<FontInfo>& fonts() const { return fonts_; }
    const FontInfo* font(std::intptr_t handle) const;

    // The frame the owner's shortcuts received since the last call lead to, from `frame` in a
    // clip of `count` frames: ←/→ one back or on, Home/End first/last, PageUp/PageDown ten back
    // or on, the wheel one frame per notch (away from the user: back). Clears them.
    int take_shortcuts(int frame, int count);
    // Messages the owner window has received in all.
    long long owner_message_count() const { return owner_message_count_; }

private:
    struct Calls;
    HWND settings_;
    std::vector<ControlInfo> controls_;
    std::vector<FontInfo> fonts_;
    struct Message {
        UINT message;
        WPARAM wparam;
    };
    std::vector<Message> pending_;  // owner messages not yet taken
    long long owner_message_count_ = 0;
    int wheel_rest_ = 0;  // wheel movement short of a notch
    std::intptr_t next_handle_ = 0x20000;
};

}  // namespace quenlor::preview
