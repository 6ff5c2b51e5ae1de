// Host core: loads a filter plug-in file, owns its FILTER record, slider and check-box values
// and host services, and serves the plug-in pictures of a clip.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clip_source.h"
#include "core/host_error.h"
#include "core/picture_pool.h"
#include "core/thread_pool.h"
#include "filter_api.h"

namespace quenlor::app {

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

    // How the input pictures are lent to the plug-in. By default each fetch gets the source's own
    // picture of the frame where it lends one of max_w x max_h (ClipSource::lend_frame), else a
    // fresh copy of the frame with its edges replicated into the rest of the picture. A caching
    // host keeps one picture per frame, made at the first fetch, and lends that same picture
    // again at every later fetch, as hosts that cache do. With foreign padding, everything
    // beyond the clip's size in the input pictures, ycp_edit and ycp_temp is filled with
    // values unrelated to the picture, new at every fetch and frame (the interface promises
    // nothing there). Set before set_source.
    struct Lending {
        bool keep_pictures = false;
        bool foreign_padding = false;
    };
    void set_lending(Lending lending) { lending_ = lending; }

    // Sets the clip; pictures are max_w x max_h (0: the size rounded up to a multiple of 16).
    void set_source(ClipSource* source, int max_w = 0, int max_h = 0);
    int max_w() const { return max_w_; }
    int max_h() const { return max_h_; }

    // The callbacks, in the order a host makes them.
    void init();
    void update();
    void save_start();
    // Runs func_proc on frame n and returns ycp_edit (rows max_w pixels apart), valid until the
    // next call.
    const PIXEL_YC* process(int n);
    // The same, giving ycp_edit away: a max_w x max_h picture of a pool, whose handle gives it
    // back when it goes; the next frame gets another.
    PictureHandle process_picture(int n);
    BOOL send_message(UINT message, WPARAM wparam, LPARAM lparam);
    void exit();

    // What the plug-in asks of the host services.
    struct ServiceCall {
        enum Kind { kCacheSize, kFetch, kWindowUpdate } kind;
        int frame;          // kFetch: the frame requested
        int w, h, n, flag;  // kCacheSize: its arguments
    };
    // Told of every service call; proc_info is the record of the func_proc under way, null
    // outside one. Empty (the default): nobody is told.
    using ServiceObserver = std::function<void(const ServiceCall& call, const FILTER_PROC_INFO* proc_info)>;
    void observe_services(ServiceObserver observer) { observer_ = std::move(observer); }
    bool active = true;  // what is_filter_active answers

    // The thread service (EXFUNC::exec_multi_thread_func) runs the plug-in's function on n
    // threads: the calling one and n - 1 of a pool kept for the host's life (started at the
    // first call, so that a host forked before it never shares threads). n = 1 runs it once on
    // the calling thread. kNoThreadService leaves the slot null, as hosts older than the
    // service do. The default is 1.
    static constexpr int kNoThreadService = 0;
    void set_threads(int n);
    int threads() const { return threads_; }
    // The pool of the thread service, started now if need be, for the host's own work to share
    // (the conversions of decoding and encoding); null with fewer than two threads. Valid until
    // the next set_threads.
    ThreadPool* thread_pool();
    // How often the plug-in has called the thread service.
    long thread_service_calls() const { return thread_calls_; }

    // The window system offered to the plug-in for its settings window: the calls, and the
    // handle of the settings window (FILTER::hwnd, and the hwnd given to func_WndProc). The
    // default offers none: EXFUNC::window and the handle are null, and the filter adds nothing.
    struct WindowSystem {
        const WINDOW_FUNCS* funcs = nullptr;
        HWND settings_window = nullptr;
    };
    void set_window_system(const WindowSystem& window_system) { window_ = window_system; }

private:
    struct Binding;
    static PluginHost& host_of(FILTER* fp);
    static BOOL svc_cache_size(FILTER* fp, int w, int h, int n, int flag);
    static PIXEL_YC* svc_get_picture(FILTER* fp, void* editp, int n);
    static BOOL svc_is_active(FILTER* fp);
    static BOOL svc_window_update(FILTER* fp);
    static BOOL svc_multi_thread(MULTI_THREAD_FUNC func, void* param1, void* param2);
    class Calling;
    void tell(const ServiceCall& call) const;

    void* library_ = nullptr;
    FILTER_DLL* record_ = nullptr;
    std::unique_ptr<Binding> binding_;
    EXFUNC exfunc_{};
    std::vector<int> track_, check_;
    ClipSource* source_ = nullptr;
    int max_w_ = 0, max_h_ = 0;
    std::vector<std::unique_ptr<PIXEL_YC[]>> ring_;  // fresh input pictures, used in turn
    std::size_t ring_next_ = 0;
    std::vector<std::unique_ptr<PIXEL_YC[]>> kept_;  // a caching host's pictures, per frame
    Lending lending_;
    std::uint32_t foreign_seed_ = 0;
    // The source's own picture of frame n, where the lending lets the host lend it; else null.
    const PIXEL_YC* lent(int n) const;
    // Fills what lies beyond w0 x h0 of a picture as the lending asks.
    void fill_padding(PIXEL_YC* picture);
    std::unique_ptr<PicturePool> edit_pool_;  // the ycp_edit pictures
    PictureHandle edit_;                      // the last one process() returned
    std::unique_ptr<PIXEL_YC[]> temp_;
    ServiceObserver observer_;
    WindowSystem window_;
    bool initialised_ = false;
    int threads_ = 1;
    std::unique_ptr<ThreadPool> pool_;
    long thread_calls_ = 0;
};

}  // namespace quenlor::app
