// Settings-window additions: the "Cache Reset" button, and the host's keyboard shortcuts kept
// working while the settings window has the focus.
#include <cstdint>

#include "entry/filter_entry.h"
#include "platform/host_text.h"
#include "platform/platform.h"

namespace quenlor {
namespace {

constexpr int kCacheResetId = 40001;
constexpr DWORD kButtonStyle = 0x50000000;  // WS_CHILD | WS_VISIBLE
constexpr int kButtonX = 230, kButtonY = 324, kButtonWidth = 80, kButtonHeight = 18;

constexpr int kFontHeight = 12;
constexpr int kFontWeight = 500;          // FW_MEDIUM
constexpr DWORD kFontCharset = 128;       // SHIFTJIS_CHARSET
constexpr DWORD kFontQuality = 2;         // PROOF_QUALITY
constexpr DWORD kFontPitchFamily = 0x30;  // FF_MODERN, default pitch

// Set when the settings window is created; kept after it goes.
HWND g_button = nullptr;
HFONT g_font = nullptr;

}  // namespace

BOOL handle_window_message(QuenlorState& st, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, FILTER* fp) {
    if (fp == nullptr || fp->exfunc == nullptr) return FALSE;
    const WINDOW_FUNCS* win = window_system(host_window_table(fp->exfunc));
    if (win == nullptr) return FALSE;
    const EXFUNC* ex = fp->exfunc;
    switch (message) {
        case WM_FILTER_INIT:
            g_button = win->CreateWindowExA(0, "BUTTON", kHostText.button, kButtonStyle, kButtonX, kButtonY, kButtonWidth,
                                            kButtonHeight, hwnd, reinterpret_cast<HMENU>(std::intptr_t{kCacheResetId}),
                                            fp->dll_hinst, nullptr);
            g_font = win->CreateFontA(kFontHeight, 0, 0, 0, kFontWeight, 0, 0, 0, kFontCharset, 0, 0, kFontQuality,
                                      kFontPitchFamily, kHostText.font_face);
            win->SendMessageA(g_button, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), 0);
            return FALSE;
        case WM_FILTER_EXIT:
            win->DeleteObject(g_font);
            return FALSE;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_MOUSEWHEEL:
            // The host's shortcuts live in its main window, the owner of the settings window.
            win->SendMessageA(win->GetWindow(hwnd, GW_OWNER), message, wparam, lparam);
            return FALSE;
        case WM_COMMAND:
            if ((wparam & 0xFFFF) != kCacheResetId) return FALSE;
            win->SendMessageA(g_button, WM_KILLFOCUS, 0, 0);
            if (ex->is_filter_active(fp) == 1) st.cache.reset();
            ex->filter_window_update(fp);
            return ex->is_filter_active(fp);
        default:
            return FALSE;
    }
}

}  // namespace quenlor
