/*
 * Stands in for the window system: the functions in the table create no real windows or fonts but
 * record what the plug-in asks for in the bound PreviewWindows, under made-up handles. Messages
 * sent to the owner window are kept in pending_ until take_shortcuts() turns them into a frame
 * number. bind() must come before the plug-in's window calls and unbind() after them.
 */
#include "preview/window_table.h"

#include <algorithm>

namespace quenlor::preview {

namespace {
// The table holds plain functions with no context argument, so they find their object here. The
// binding is process-wide: the last bind() wins.
PreviewWindows* g_bound = nullptr;
constexpr std::intptr_t kPanelHandle = 0x0A10, kOwnerHandle = 0x0A11;
constexpr int kPageStep = 10;
constexpr int kWheelNotch = 120;
}  // namespace

struct PreviewWindows::Calls {
    static HWND create_window(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x, int y,
                              int width, int height, HWND, HMENU menu, HINSTANCE, void*) {
        PreviewWindows* w = g_bound;
        if (w == nullptr) return nullptr;
        ControlInfo c;
        c.handle = w->next_handle_++;
        // For a child control the menu argument carries its id, of which the low 16 bits are kept:
        // 0x10065 gives 101.
        c.id = static_cast<int>(reinterpret_cast<std::intptr_t>(menu) & 0xFFFF);
        c.window_class = class_name ? class_name : "";
        c.caption = window_name ? window_name : "";
        c.style = style;
        c.ex_style = ex_style;
        c.x = x, c.y = y, c.width = width, c.height = height;
        w->controls_.push_back(c);
        return reinterpret_cast<HWND>(c.handle);
    }

    static HFONT create_font(int height, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD charset, DWORD, DWORD,
                             DWORD quality, DWORD pitch_and_family, const char* face) {
        PreviewWindows* w = g_bound;
        if (w == nullptr) return nullptr;
        FontInfo f;
        // Fonts and controls draw on the same counter, so a font never shares a handle with a
        // control.
        f.handle = w->next_handle_++;
        f.height = height, f.weight = weight, f.charset = charset, f.quality = quality;
        f.pitch_and_family = pitch_and_family;
        f.face = face ? face : "";
        w->fonts_.push_back(f);
        return reinterpret_cast<HFONT>(f.handle);
    }

    static LRESULT send_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM) {
        PreviewWindows* w = g_bound;
        if (w == nullptr) return 0;
        const std::intptr_t target = reinterpret_cast<std::intptr_t>(hwnd);
        if (target == kOwnerHandle) {
            ++w->owner_message_count_;
            // Only noted here; the frame moves later, when take_shortcuts() runs after the plug-in
            // has returned.
            w->pending_.push_back({message, wparam});
            return 0;
        }
        for (ControlInfo& c : w->controls_) {
            if (c.handle != target) continue;
            if (message == WM_SETFONT) c.font = static_cast<std::intptr_t>(wparam);
            if (message == WM_KILLFOCUS) ++c.focus_drops;
        }
        return 0;
    }

    static HWND get_window(HWND hwnd, UINT command) {
        PreviewWindows* w = g_bound;
        if (w == nullptr || hwnd != w->settings_ || command != GW_OWNER) return nullptr;
        return w->owner_window();
    }

    static BOOL delete_object(HGDIOBJ object) {
        PreviewWindows* w = g_bound;
        if (w == nullptr) return FALSE;
        // The entry is marked, not erased, so font() still finds it for a control that uses it.
        // Deleting the same font twice returns FALSE the second time.
        for (FontInfo& f : w->fonts_)
            if (f.handle == reinterpret_cast<std::intptr_t>(object) && !f.deleted) return f.deleted = true, TRUE;
        return FALSE;
    }

    static constexpr WINDOW_FUNCS table = {create_window, create_font, send_message, get_window, delete_object};
};

PreviewWindows::PreviewWindows() : settings_(reinterpret_cast<HWND>(kPanelHandle)) {}

// Keeps g_bound from pointing at a destroyed object.
PreviewWindows::~PreviewWindows() { unbind(); }

const WINDOW_FUNCS& PreviewWindows::table() { return Calls::table; }

void PreviewWindows::bind() { g_bound = this; }

void PreviewWindows::unbind() {
    if (g_bound == this) g_bound = nullptr;
}

HWND PreviewWindows::owner_window() const { return reinterpret_cast<HWND>(kOwnerHandle); }

const FontInfo* PreviewWindows::font(std::intptr_t handle) const {
    for (const FontInfo& f : fonts_)
        if (f.handle == handle) return &f;
    return nullptr;
}

// Applies the waiting messages in order and limits the frame after each one, so steps past an end
// are not saved up: from frame 5 of 100, Page Up then Right gives 0, then 1.
int PreviewWindows::take_shortcuts(int frame, int count) {
    const int last = std::max(count - 1, 0);
    for (const Message& m : pending_) {
        if (m.message == WM_KEYDOWN) {
            switch (m.wparam) {
                case kVkLeft: frame -= 1; break;
                case kVkRight: frame += 1; break;
                case kVkPageUp: frame -= kPageStep; break;
                case kVkPageDown: frame += kPageStep; break;
                case kVkHome: frame = 0; break;
                case kVkEnd: frame = last; break;
                default: break;
            }
        } else if (m.message == WM_MOUSEWHEEL) {
            // The high word is a signed distance: 0xFF88 is -120, one notch, and moves one frame
            // forward. Smaller turns add up across calls: three of 50 make 150, which moves one
            // frame back and leaves 30.
            wheel_rest_ += static_cast<std::int16_t>((m.wparam >> 16) & 0xFFFF);
            frame -= wheel_rest_ / kWheelNotch;
            wheel_rest_ %= kWheelNotch;
        }
        frame = std::clamp(frame, 0, last);
    }
    pending_.clear();
    return frame;
}

}  // namespace quenlor::preview
