// Host core: loads a filter plug-in file, owns its FILTER record, slider and check-box values
// and host services, and serves the plug-in pictures of a clip.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/filter_api.h"

namespace quenlor::app {

// Error for the user: the message names the problem and the fix; exit_status is 1 or 2.
class HostError : public std::runtime_error {
public:
    HostError(const std::string& message, int exit_status = 1) : std::runtime_error(message), exit_status_(exit_status) {}
    int exit_status() const { return exit_status_; }

private:
    int exit_status_;
};

// Frames the host hands to the plug-in.
class ClipSource {
public:
    virtual ~ClipSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int frame_count() const = 0;
    // Writes the width() x height() pixels of frame n into dst, rows `stride` pixels apart.
    virtual void read_frame(int n, PIXEL_YC* dst, int stride) = 0;
};

// Fills the area of a stride x rows picture beyond w0 x h0 by edge replication: rows h0.. repeat
// row h0 - 1, then columns w0.. repeat column w0 - 1.
void replicate_edges(PIXEL_YC* picture, int stride, int rows, int w0, int h0);

class PluginHost {
public:
    // Loads the plug-in file and reads its registration record; throws HostError.
    explicit PluginHost(const std::string& plugin_path);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    const FILTER_DLL& record() const { return *record_; }
    FILTER& filter();
    std::vector<int>& track() { return track_; }
    std::vector<int>& check() { return check_; }

    // Sets the clip; pictures are max_w x max_h (0: the size rounded up to a multiple of 16).
    void set_source(ClipSource* source, int max_w = 0, int max_h = 0);
    int max_w() const { return max_w_; }
    int max_h() const { return max_h_; }

    // The callbacks, in the order a host makes them.
    void init();
    void update();
    void save_start();
    // Runs func_proc on frame n and returns ycp_edit (rows max_w pixels apart).
    const PIXEL_YC* process(int n);
    BOOL send_message(UINT message, WPARAM wparam, LPARAM lparam);
    void exit();

    // What the plug-in asked of the host services, for tests and diagnostics.
    struct ServiceCall {
        enum Kind { kCacheSize, kFetch } kind;
        int frame;       // kFetch: the frame requested
        int w, h, n, flag;  // kCacheSize: its arguments
    };
    std::vector<ServiceCall>& service_calls() { return calls_; }
    bool record_calls = false;
    bool active = true;      // what is_filter_active answers
    int window_updates = 0;  // filter_window_update calls

    // A window system that records what the plug-in asks of it, offered through
    // EXFUNC::window while window_system is true. Created windows and fonts get fresh fake
    // handles; GetWindow(settings_window(), GW_OWNER) answers main_window().
    struct WindowCall {
        enum Kind { kCreateWindowEx, kCreateFont, kSendMessage, kGetWindow, kDeleteObject } kind;
        std::vector<std::intptr_t> args;   // numeric and handle arguments, in call order
        std::vector<std::string> strings;  // string arguments, in call order
        std::intptr_t result;
    };
    std::vector<WindowCall>& window_calls() { return window_calls_; }
    bool window_system = true;
    // The settings window's handle, passed to func_WndProc and in FILTER::hwnd.
    static HWND settings_window();
    static HWND main_window();

    // The picture the plug-in saw as ycp_edit during the last func_proc, and the picture size
    // at that time, for tests of padding.
    std::vector<PIXEL_YC>& last_edit_in_proc() { return edit_snapshot_; }
    bool snapshot_edit = false;

private:
    struct Binding;
    static PluginHost& host_of(FILTER* fp);
    static BOOL svc_cache_size(FILTER* fp, int w, int h, int n, int flag);
    static PIXEL_YC* svc_get_picture(FILTER* fp, void* editp, int n);
    static BOOL svc_is_active(FILTER* fp);
    static BOOL svc_window_update(FILTER* fp);
    struct WindowSystem;

    void* library_ = nullptr;
    FILTER_DLL* record_ = nullptr;
    std::unique_ptr<Binding> binding_;
    EXFUNC exfunc_{};
    std::vector<int> track_, check_;
    ClipSource* source_ = nullptr;
    int max_w_ = 0, max_h_ = 0;
    std::vector<std::unique_ptr<PIXEL_YC[]>> ring_;  // fresh input pictures, used in turn
    std::size_t ring_next_ = 0;
    std::unique_ptr<PIXEL_YC[]> edit_, temp_;
    std::vector<ServiceCall> calls_;
    std::vector<PIXEL_YC> edit_snapshot_;
    std::vector<WindowCall> window_calls_;
    std::intptr_t next_handle_ = 0x10000;
    bool initialised_ = false;
};

}  // namespace quenlor::app
