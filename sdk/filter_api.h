// Host interface shared by the Quenlor plug-in and any host that loads it.
//
// A plug-in is a shared library exporting one C function, GetFilterTable, which returns its
// registration record. The host copies the record into a FILTER of its own, fills in the
// slider and check-box arrays and the service table, and passes that FILTER to every callback.
// Pictures are PIXEL_YC triples, rows max_w pixels apart.
//
// The records keep the member order of the host's published binary layout. On 32-bit Windows,
// where the real host lives, that layout is binding: the sizes and offsets are checked below.
// Elsewhere the same order holds with the platform's own pointer size, and EXFUNC carries one
// more member after the published ones, the window table of hosts that have no Win32.
#ifndef QUENLOR_SDK_FILTER_API_H
#define QUENLOR_SDK_FILTER_API_H

#include <cstddef>
#include <cstdint>

// Calling conventions of the host's published signatures on 32-bit Windows: the callbacks and
// services are __cdecl, GetFilterTable is __stdcall, the Win32 calls are WINAPI.
#if defined(_WIN32) && !defined(_WIN64)
#define QUENLOR_CDECL __cdecl
#define QUENLOR_STDCALL __stdcall
#define QUENLOR_WINAPI __stdcall
#else
#define QUENLOR_CDECL
#define QUENLOR_STDCALL
#define QUENLOR_WINAPI
#endif

extern "C" {

typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#ifdef _WIN32
// The Win32 types, declared exactly as <windows.h> declares them, so that these records work
// with and without it.
typedef unsigned int UINT;
typedef unsigned long DWORD;
typedef std::uintptr_t WPARAM;
#ifdef _WIN64
typedef long long LPARAM;
typedef long long LRESULT;
#else
typedef long LPARAM;
typedef long LRESULT;
#endif
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
struct HMENU__;
typedef HMENU__* HMENU;
struct HFONT__;
typedef HFONT__* HFONT;
typedef void* HGDIOBJ;
#else
// Opaque window-system handles and message parameters.
typedef void* HWND;
typedef void* HINSTANCE;
typedef unsigned int UINT;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef unsigned int DWORD;
typedef void* HMENU;
typedef void* HGDIOBJ;
typedef void* HFONT;
#endif

// Window-system messages and GetWindow commands, with their Win32 values (<windows.h> has
// them as macros).
#ifndef WM_KEYDOWN
enum : UINT {
    WM_KILLFOCUS = 0x0008,
    WM_SETFONT = 0x0030,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_COMMAND = 0x0111,
    WM_MOUSEWHEEL = 0x020A,
    GW_OWNER = 4,
};
#endif

// Messages a host sends to func_WndProc when the filter's settings window appears and goes.
enum : UINT {
    WM_FILTER_INIT = 1127,
    WM_FILTER_EXIT = 1128,
};

// Window-system calls with which a filter adds controls of its own to its settings window
// and passes messages on, with the signatures and meaning of the Win32 calls of the same
// names. On Windows the filter calls the system's own; elsewhere a host with a window system
// points EXFUNC::window at a complete table (strings UTF-8), a host without one leaves it
// null, and the filter then adds nothing.
struct WINDOW_FUNCS {
    HWND(QUENLOR_WINAPI* CreateWindowExA)(DWORD ex_style, const char* class_name, const char* window_name, DWORD style,
                                          int x, int y, int width, int height, HWND parent, HMENU menu,
                                          HINSTANCE instance, void* param);
    HFONT(QUENLOR_WINAPI* CreateFontA)(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                                       DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision,
                                       DWORD clip_precision, DWORD quality, DWORD pitch_and_family, const char* face);
    LRESULT(QUENLOR_WINAPI* SendMessageA)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    HWND(QUENLOR_WINAPI* GetWindow)(HWND hwnd, UINT command);
    BOOL(QUENLOR_WINAPI* DeleteObject)(HGDIOBJ object);
};

// One pixel: luma 0..4096 for black..white, chroma -2048..2048 around neutral 0.
struct PIXEL_YC {
    std::int16_t y;
    std::int16_t cb;
    std::int16_t cr;
};
static_assert(sizeof(PIXEL_YC) == 6, "PIXEL_YC is three packed int16 values");

struct FILTER;

// Per-frame record handed to func_proc.
struct FILTER_PROC_INFO {
    int flag;
    PIXEL_YC* ycp_edit;  // working picture of the frame; receives the output
    PIXEL_YC* ycp_temp;  // scratch picture of the same size
    int w, h;            // picture size in pixels
    int max_w, max_h;    // allocated size: max_w is the row stride of every picture
    int frame;           // number of the frame being processed, from 0
    int frame_n;         // number of frames in the clip
    int org_w, org_h;    // size of the source before any earlier filter
    short* audiop;       // audio of the frame, for audio filters
    int audio_n, audio_ch;
    void* pixelp;        // display picture, for display filters
    void* editp;         // host's edit handle, passed back to the services
    int yc_size;         // bytes per pixel of the pictures
    int line_size;       // bytes per row of the pictures
    int reserve[8];
};

// A function the host's thread service runs on each of its threads: thread_id 0 .. thread_num - 1.
// It may not call the host's services or the window system.
typedef void(QUENLOR_CDECL* MULTI_THREAD_FUNC)(int thread_id, int thread_num, void* param1, void* param2);

// Services the host offers a filter, in the host's order. The filter uses five; the others are
// kept as opaque slots so that the five sit where the host puts them.
struct EXFUNC {
    void* services_0_20[21];
    // Ask the host to redraw the current frame.
    BOOL(QUENLOR_CDECL* filter_window_update)(FILTER* fp);
    void* services_22_24[3];
    // 1 while the filter is switched on in the host.
    BOOL(QUENLOR_CDECL* is_filter_active)(FILTER* fp);
    void* services_26_43[18];
    // Keep the filter's input pictures of the last n requested frames, each w x h pixels.
    BOOL(QUENLOR_CDECL* set_ycp_filtering_cache_size)(FILTER* fp, int w, int h, int n, int flag);
    // Picture of frame n as it enters this filter; rows max_w pixels apart, at least max_w x max_h.
    PIXEL_YC*(QUENLOR_CDECL* get_ycp_filtering_cache)(FILTER* fp, void* editp, int n);
    void* services_46_50[5];
    // Run func once on each of the host's threads (as many as the user set) and return when all
    // have finished. Null in hosts older than the service: the filter then runs on one thread.
    BOOL(QUENLOR_CDECL* exec_multi_thread_func)(MULTI_THREAD_FUNC func, void* param1, void* param2);
    void* services_52_79[28];
#ifndef _WIN32
    // The host's window system for the settings window; null when it has none.
    const WINDOW_FUNCS* window;
#endif
};

// The window table a host offers in EXFUNC; null when it offers none, and always on Windows,
// where the filter calls the system's own.
inline const WINDOW_FUNCS* host_window_table(const EXFUNC* ex) {
#ifdef _WIN32
    (void)ex;
    return nullptr;
#else
    return ex != nullptr ? ex->window : nullptr;
#endif
}

typedef BOOL(QUENLOR_CDECL* FILTER_PROC)(FILTER* fp, FILTER_PROC_INFO* fpip);
typedef BOOL(QUENLOR_CDECL* FILTER_INIT)(FILTER* fp);
typedef BOOL(QUENLOR_CDECL* FILTER_EXIT)(FILTER* fp);
typedef BOOL(QUENLOR_CDECL* FILTER_UPDATE)(FILTER* fp, int status);
typedef BOOL(QUENLOR_CDECL* FILTER_WNDPROC)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* editp,
                                            FILTER* fp);
typedef BOOL(QUENLOR_CDECL* FILTER_SAVE_START)(FILTER* fp, int start, int end, void* editp);
typedef BOOL(QUENLOR_CDECL* FILTER_SAVE_END)(FILTER* fp, void* editp);

// Registration record. The plug-in fills the upper part statically; the host fills track,
// check, exfunc, hwnd and dll_hinst in its own copy.
struct FILTER {
    int flag{};
    int x{}, y{};                  // settings-window size, 0 for the host's default
    const char* name{};
    int track_n{};               // number of sliders
    const char* const* track_name{};
    const int* track_default{};
    const int* track_s{};        // minima
    const int* track_e{};        // maxima
    int check_n{};               // number of check boxes
    const char* const* check_name{};
    const int* check_default{};
    FILTER_PROC func_proc{};
    FILTER_INIT func_init{};
    FILTER_EXIT func_exit{};
    FILTER_UPDATE func_update{};
    FILTER_WNDPROC func_WndProc{};
    int* track{};                // current slider values (host-owned)
    int* check{};                // current check-box values (host-owned)
    void* ex_data_ptr{};
    int ex_data_size{};
    const char* information{};
    FILTER_SAVE_START func_save_start{};
    FILTER_SAVE_END func_save_end{};
    EXFUNC* exfunc{};            // host services (host-owned)
    HWND hwnd{};                 // settings window
    HINSTANCE dll_hinst{};       // the plug-in's module handle
    void* ex_data_def{};
    void* func_is_saveframe{};
    void* func_project_load{};
    void* func_project_save{};
    void* func_modify_title{};
    const char* dll_path{};
    int reserve[2]{};
};

// The static record a plug-in exports has the same layout as the host's copy.
typedef FILTER FILTER_DLL;

// The one exported entry point of a plug-in.
typedef FILTER_DLL*(QUENLOR_STDCALL* GET_FILTER_TABLE)(void);

}  // extern "C"

#if defined(_WIN32) && !defined(_WIN64)
// The host's published layout on 32-bit Windows.
static_assert(sizeof(FILTER) == 0x8c);
static_assert(offsetof(FILTER, flag) == 0x00);
static_assert(offsetof(FILTER, x) == 0x04);
static_assert(offsetof(FILTER, y) == 0x08);
static_assert(offsetof(FILTER, name) == 0x0c);
static_assert(offsetof(FILTER, track_n) == 0x10);
static_assert(offsetof(FILTER, track_name) == 0x14);
static_assert(offsetof(FILTER, track_default) == 0x18);
static_assert(offsetof(FILTER, track_s) == 0x1c);
static_assert(offsetof(FILTER, track_e) == 0x20);
static_assert(offsetof(FILTER, check_n) == 0x24);
static_assert(offsetof(FILTER, check_name) == 0x28);
static_assert(offsetof(FILTER, check_default) == 0x2c);
static_assert(offsetof(FILTER, func_proc) == 0x30);
static_assert(offsetof(FILTER, func_init) == 0x34);
static_assert(offsetof(FILTER, func_exit) == 0x38);
static_assert(offsetof(FILTER, func_update) == 0x3c);
static_assert(offsetof(FILTER, func_WndProc) == 0x40);
static_assert(offsetof(FILTER, track) == 0x44);
static_assert(offsetof(FILTER, check) == 0x48);
static_assert(offsetof(FILTER, ex_data_ptr) == 0x4c);
static_assert(offsetof(FILTER, ex_data_size) == 0x50);
static_assert(offsetof(FILTER, information) == 0x54);
static_assert(offsetof(FILTER, func_save_start) == 0x58);
static_assert(offsetof(FILTER, func_save_end) == 0x5c);
static_assert(offsetof(FILTER, exfunc) == 0x60);
static_assert(offsetof(FILTER, hwnd) == 0x64);
static_assert(offsetof(FILTER, dll_hinst) == 0x68);
static_assert(offsetof(FILTER, ex_data_def) == 0x6c);
static_assert(offsetof(FILTER, func_modify_title) == 0x7c);
static_assert(offsetof(FILTER, dll_path) == 0x80);
static_assert(offsetof(FILTER, reserve) == 0x84);

static_assert(sizeof(FILTER_PROC_INFO) == 0x68);
static_assert(offsetof(FILTER_PROC_INFO, ycp_edit) == 0x04);
static_assert(offsetof(FILTER_PROC_INFO, ycp_temp) == 0x08);
static_assert(offsetof(FILTER_PROC_INFO, w) == 0x0c);
static_assert(offsetof(FILTER_PROC_INFO, h) == 0x10);
static_assert(offsetof(FILTER_PROC_INFO, max_w) == 0x14);
static_assert(offsetof(FILTER_PROC_INFO, max_h) == 0x18);
static_assert(offsetof(FILTER_PROC_INFO, frame) == 0x1c);
static_assert(offsetof(FILTER_PROC_INFO, frame_n) == 0x20);
static_assert(offsetof(FILTER_PROC_INFO, editp) == 0x3c);

static_assert(sizeof(EXFUNC) == 0x140);
static_assert(offsetof(EXFUNC, filter_window_update) == 0x054);
static_assert(offsetof(EXFUNC, is_filter_active) == 0x064);
static_assert(offsetof(EXFUNC, set_ycp_filtering_cache_size) == 0x0b0);
static_assert(offsetof(EXFUNC, get_ycp_filtering_cache) == 0x0b4);
static_assert(offsetof(EXFUNC, exec_multi_thread_func) == 0x0cc);

#endif

#endif
