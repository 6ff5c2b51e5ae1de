// The settings window with the system's own window manager: an owner window standing for the
// host's main window, a settings window it owns whose window procedure hands every message to
// func_WndProc as the host does, and the filter's button in it.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "win32/checks.h"
#include "win32/host_core.h"

namespace quenlor::win32test {
namespace {

struct Forwarded {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

// A window procedure receives no pointer to the test's objects, so settings_proc finds the Host
// here. Null means no message goes to the filter, which is the state before the windows are set up
// and again during teardown.
Host* g_host = nullptr;
std::vector<Forwarded> g_owner_got;  // key and wheel messages that reached the owner
// A message sent while another is being handled finishes first, so its result is stored earlier
// and the outermost message's result comes last.
std::vector<BOOL> g_results;         // func_WndProc's results, in order

// The attribute realigns the stack on entry. Callers in 32-bit Windows promise only 4-byte
// alignment, while GCC-style code may assume 16 and fault on aligned SSE accesses.
__attribute__((force_align_arg_pointer)) LRESULT CALLBACK owner_proc(HWND hwnd, UINT message, WPARAM wparam,
                                                                       LPARAM lparam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_MOUSEWHEEL)
        g_owner_got.push_back({message, wparam, lparam});
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

__attribute__((force_align_arg_pointer)) LRESULT CALLBACK settings_proc(HWND hwnd, UINT message, WPARAM wparam,
                                                                          LPARAM lparam) {
    // CreateWindowExA sends messages before it returns the handle, so those cannot match
    // settings_window and get default handling only.
    if (g_host != nullptr && g_host->settings_window == hwnd)
        g_results.push_back(g_host->send_message(hwnd, message, wparam, lparam));
    // Default handling runs whatever the filter answered, so SendMessageA's return value is not
    // the filter's result; that has to be read from g_results.
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// func_WndProc's result for one message sent to the settings window.
BOOL deliver(HWND settings, UINT message, WPARAM wparam, LPARAM lparam) {
    g_results.clear();
    SendMessageA(settings, message, wparam, lparam);
    // -1 is neither TRUE nor FALSE, so a message that never got to the filter fails a comparison
    // with either.
    return g_results.empty() ? -1 : g_results.back();
}

HWND make_window(const char* class_name, WNDPROC proc, DWORD style, HWND owner, int w, int h) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = class_name;
    RegisterClassA(&wc);
    // For a WS_POPUP window the parent argument sets the owner, not a parent; null makes an
    // unowned top-level window.
    return CreateWindowExA(0, class_name, class_name, style, 0, 0, w, h, owner, nullptr, wc.hInstance, nullptr);
}

// A small moving clip for the cache checks.
Clip test_clip() {
    Clip c;
    c.w = 32, c.h = 32, c.frames = 9;
    c.pixels.resize(std::size_t(c.w) * c.h * c.frames);
    for (int n = 0; n < c.frames; ++n)
        for (int i = 0; i < c.w * c.h; ++i) {
            // Frames lie one after another with no row padding. In frame 1, pixel 0 has index 1024
            // and gets y 401, cb -400 and cr -271; y stays within 300 to 3299.
            PIXEL_YC& p = c.pixels[std::size_t(n) * c.w * c.h + i];
            p.y = static_cast<std::int16_t>(300 + (i * 37 + n * 101) % 3000);
            p.cb = static_cast<std::int16_t>((i * 13) % 800 - 400);
            p.cr = static_cast<std::int16_t>((n * 29 + i) % 600 - 300);
        }
    return c;
}

// Returns the source frames requested while processing frame n; an empty list is taken to mean the
// cache supplied everything. The call itself processes the frame, so it can also fill the cache
// for the next check.
std::vector<int> fetches_for(Host& host, int n) {
    host.fetches.clear();
    host.process(n);
    return host.fetches;
}

}  // namespace

int run_window_test(const std::string& dll_path) {
    Host host(dll_path);
    const Clip clip = test_clip();
    host.set_source(&clip);
    host.stack_offset = 4;
    host.init();
    host.update();

    const HWND owner = make_window("QuenlorTestOwner", owner_proc, WS_OVERLAPPEDWINDOW, nullptr, 640, 480);
    const HWND settings = make_window("QuenlorTestSettings", settings_proc, WS_POPUP | WS_CAPTION, owner, 400, 420);
    if (!expect(owner && settings, "owner and settings windows created")) return 1;
    expect(GetWindow(settings, GW_OWNER) == owner, "the settings window is owned by the owner window");
    ShowWindow(owner, SW_SHOW);
    ShowWindow(settings, SW_SHOW);
    // Set only after both windows are created and shown, so WM_FILTER_INIT is the first message
    // the filter receives.
    host.settings_window = settings;
    g_host = &host;

    expect(deliver(settings, WM_FILTER_INIT, 0, 0) == FALSE, "WM_FILTER_INIT returns FALSE");
    const HWND button = GetDlgItem(settings, 40001);
    if (!expect(button != nullptr, "a control with id 40001 in the settings window")) return 1;
    char text[64] = {};
    GetClassNameA(button, text, sizeof text);
    expect(lstrcmpiA(text, "BUTTON") == 0, std::string("class BUTTON, got ") + text);
    GetWindowTextA(button, text, sizeof text);
    expect(std::string(text) == to_cp932("Cache Reset"), std::string("caption \"Cache Reset\", got ") + text);
    expect(GetParent(button) == settings, "the button's parent is the settings window");
    const LONG style = GetWindowLongA(button, GWL_STYLE);
    expect((style & (WS_CHILD | WS_VISIBLE)) == (WS_CHILD | WS_VISIBLE), "style WS_CHILD | WS_VISIBLE");
    expect(reinterpret_cast<HMODULE>(GetWindowLongPtrA(button, GWLP_HINSTANCE)) == host.module(),
           "the button belongs to the DLL's module");
    RECT rect{};
    GetWindowRect(button, &rect);
    // GetWindowRect gives screen coordinates. Treating the RECT as two points converts both
    // corners to the settings window's client area, so the expected position does not depend on
    // the caption or borders.
    MapWindowPoints(HWND_DESKTOP, settings, reinterpret_cast<POINT*>(&rect), 2);
    expect(rect.left == 230 && rect.top == 324 && rect.right - rect.left == 80 && rect.bottom - rect.top == 18,
           "at 230, 324, 80 x 18; got " + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ", " +
               std::to_string(rect.right - rect.left) + " x " + std::to_string(rect.bottom - rect.top));

    const HFONT font = reinterpret_cast<HFONT>(SendMessageA(button, WM_GETFONT, 0, 0));
    LOGFONTA lf{};
    // GetObjectA returns the number of bytes written, so equality with the structure size shows
    // that lf was completely filled.
    if (expect(font != nullptr && GetObjectA(font, sizeof lf, &lf) == sizeof lf, "the button has a font")) {
        expect(lf.lfHeight == 12 && lf.lfWidth == 0 && lf.lfEscapement == 0 && lf.lfOrientation == 0 &&
                   lf.lfWeight == 500 && !lf.lfItalic && !lf.lfUnderline && !lf.lfStrikeOut,
               "font height 12, weight 500, plain");
        expect(lf.lfCharSet == SHIFTJIS_CHARSET && lf.lfOutPrecision == 0 && lf.lfClipPrecision == 0 &&
                   lf.lfQuality == PROOF_QUALITY && lf.lfPitchAndFamily == 0x30,
               "font SHIFTJIS_CHARSET, PROOF_QUALITY, FF_MODERN");
        const std::string want = to_cp932("ＭＳ Ｐゴシック");
        expect(want == lf.lfFaceName, "font face bytes " + hex_bytes(lf.lfFaceName) + ", want " + hex_bytes(want));
    }

    // Keys and the wheel reach the owner unchanged.
    const Forwarded sent[] = {{WM_KEYDOWN, 'A', 0x001E0001},
                              {WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0390001u)},
                              {WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, 0xFF88), MAKELPARAM(100, 200)}};
    // The lParam values are realistic: 0x001E0001 is repeat count 1 with scan code 0x1E, and
    // 0xC0390001 adds the two top bits that mark a release. The wheel's high word 0xFF88 is -120,
    // one notch backwards.
    for (const Forwarded& m : sent) {
        g_owner_got.clear();
        const std::string what = "message " + std::to_string(m.message);
        expect(deliver(settings, m.message, m.wparam, m.lparam) == FALSE, what + " returns FALSE");
        expect(g_owner_got.size() == 1 && g_owner_got[0].message == m.message && g_owner_got[0].wparam == m.wparam &&
                   g_owner_got[0].lparam == m.lparam,
               what + " reaches the owner once with the same parameters");
    }

    // The button: a click empties the cache while the filter is active and answers TRUE.
    host.process(4);
    // The preceding call filled the cache, so this second pass over the same frame must request
    // nothing.
    expect(fetches_for(host, 4).empty(), "the window of frame 4 is cached");
    host.active = true;
    host.window_updates = 0;
    g_results.clear();
    // BM_CLICK makes the button send WM_COMMAND to its parent before returning, so settings_proc
    // has already stored the filter's answer. deliver does not fit here because the message goes
    // to the button.
    SendMessageA(button, BM_CLICK, 0, 0);
    expect(!g_results.empty() && g_results.back() == TRUE, "a click while active returns TRUE");
    expect(host.window_updates == 1, "a click asks the host to redraw");
    // Frame 4 needs three neighbours on each side, 1 to 7, which all lie inside the 9-frame clip.
    // This call also refills the cache, which the inactive click below relies on.
    expect(fetches_for(host, 4) == std::vector<int>({1, 2, 3, 4, 5, 6, 7}), "after the click frame 4 is analysed afresh");

    host.active = false;
    g_results.clear();
    SendMessageA(button, BM_CLICK, 0, 0);
    expect(!g_results.empty() && g_results.back() == FALSE, "a click while inactive returns FALSE");
    expect(fetches_for(host, 4).empty(), "a click while inactive leaves the cache");

    host.window_updates = 0;
    expect(deliver(settings, WM_COMMAND, MAKEWPARAM(40002, BN_CLICKED), 0) == FALSE &&
               host.window_updates == 0,
           "a command from another control is ignored");

    expect(deliver(settings, WM_FILTER_EXIT, 0, 0) == FALSE, "WM_FILTER_EXIT returns FALSE");
    // GetObjectType returns 0 for a handle that is no longer valid, so the old handle value is
    // enough to detect the deletion.
    expect(GetObjectType(font) == 0, "WM_FILTER_EXIT deletes the font");

    // Cleared first so that the messages sent by DestroyWindow stay out of the filter after
    // WM_FILTER_EXIT. The owned window goes before its owner, because destroying an owner also
    // destroys the windows it owns.
    g_host = nullptr;
    DestroyWindow(settings);
    DestroyWindow(owner);
    host.exit_filter();
    return g_failures == 0 ? 0 : 1;
}

}  // namespace quenlor::win32test
