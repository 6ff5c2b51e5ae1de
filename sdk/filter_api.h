// Host interface shared by the Quenlor plug-in and any host that loads it.
//
// A plug-in is a shared library exporting one C function, GetFilterTable, which returns its
// registration record. The host copies the record into a FILTER of its own, fills in the
// slider and check-box arrays and the service table, and passes that FILTER to every callback.
// Pictures are PIXEL_YC triples, rows max_w pixels apart.
#ifndef QUENLOR_SDK_FILTER_API_H
#define QUENLOR_SDK_FILTER_API_H

#include <cstdint>

extern "C" {

typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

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

// Messages a host sends to func_WndProc when the filter's settings window appears and goes.
enum : UINT {
    WM_FILTER_INIT = 1127,
    WM_FILTER_EXIT = 1128,
};

// Window-system messages and GetWindow commands, with their Win32 values.
enum : UINT {
    WM_KILLFOCUS = 0x0008,
    WM_SETFONT = 0x0030,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_COMMAND = 0x0111,
    WM_MOUSEWHEEL = 0x020A,
    GW_OWNER = 4,
};

// Window-system calls with which a filter adds controls of its own to its settings window
// and passes messages on, with the signatures and meaning of the Win32 calls of the same
// names; strings are UTF-8. A host with a window system points EXFUNC::window at a complete
// table; a host without one leaves it null, and the filter then adds nothing.
struct WINDOW_FUNCS {
    HWND (*CreateWindowExA)(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
    HFONT (*CreateFontA)(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision,
                         DWORD quality, DWORD pitch_and_family, const char* face);
    LRESULT (*SendMessageA)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    HWND (*GetWindow)(HWND hwnd, UINT command);
    BOOL (*DeleteObject)(HGDIOBJ object);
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
    void* editp;         // host's edit handle, passed back to the services
};

// Services the host offers a filter. Unused slots are left for hosts that offer more.
struct EXFUNC {
    // Keep the filter's input pictures of the last n requested frames, each w x h pixels.
    BOOL (*set_ycp_filtering_cache_size)(FILTER* fp, int w, int h, int n, int flag);
    // Picture of frame n as it enters this filter; rows max_w pixels apart, at least max_w x max_h.
    PIXEL_YC* (*get_ycp_filtering_cache)(FILTER* fp, void* editp, int n);
    // 1 while the filter is switched on in the host.
    BOOL (*is_filter_active)(FILTER* fp);
    // Ask the host to redraw the current frame.
    BOOL (*filter_window_update)(FILTER* fp);
    // The host's window system for the settings window; null when it has none.
    const WINDOW_FUNCS* window;
};

typedef BOOL (*FILTER_PROC)(FILTER* fp, FILTER_PROC_INFO* fpip);
typedef BOOL (*FILTER_INIT)(FILTER* fp);
typedef BOOL (*FILTER_EXIT)(FILTER* fp);
typedef BOOL (*FILTER_UPDATE)(FILTER* fp, int status);
typedef BOOL (*FILTER_WNDPROC)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* editp, FILTER* fp);
typedef BOOL (*FILTER_SAVE_START)(FILTER* fp, int start, int end, void* editp);
typedef BOOL (*FILTER_SAVE_END)(FILTER* fp, void* editp);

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
};

// The static record a plug-in exports has the same layout as the host's copy.
typedef FILTER FILTER_DLL;

// The one exported entry point of a plug-in.
typedef FILTER_DLL* (*GET_FILTER_TABLE)(void);

}  // extern "C"

#endif
