// The Win32 test host's core: loads the DLL with LoadLibrary, takes its record through
// GetFilterTable, fills FILTER and EXFUNC in the host's published layout and serves pictures
// as the Linux host core does: every fetch is a fresh copy of the frame in its own max_w x
// max_h picture with the area beyond the frame filled by edge replication, and ycp_edit
// holds the frame being processed, padded the same way. Its thread service runs the plug-in's
// function on Windows threads, each call from the stack offset the callbacks use.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filter_api.h"

namespace quenlor::win32test {

// A raw PIXEL_YC clip: frames of w x h pixels, rows w apart, one after the other.
struct Clip {
    int w = 0, h = 0, frames = 0;
    std::vector<PIXEL_YC> pixels;
    bool load(const std::string& path, int w, int h, int frames);
    void read_frame(int n, PIXEL_YC* dst, int stride) const;
};

// The plug-in's strings in the host's code page from their UTF-8 text.
std::string to_cp932(const char* utf8);
std::string hex_bytes(const std::string& bytes);

// The thread service's threads: the caller runs id 0, worker i waits on its start event, runs
// the function from the given stack offset and signals its done event.
class ThreadPool {
public:
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    int size() const { return threads_; }
    // func(id, size(), param1, param2) for each id, from a stack offset bytes off 16-byte
    // alignment; returns when all have returned.
    void run(MULTI_THREAD_FUNC func, void* param1, void* param2, int stack_offset);

private:
    struct Worker {
        ThreadPool* pool;
        int id;
        HANDLE start, done, thread;
    };
    void run_one(int id);
    __attribute__((force_align_arg_pointer)) static DWORD WINAPI worker_main(void* arg);

    int threads_;
    std::vector<Worker> workers_;
    volatile bool stopping_ = false;
    MULTI_THREAD_FUNC func_ = nullptr;
    void* param1_ = nullptr;
    void* param2_ = nullptr;
    int offset_ = 0;
};

class Host {
public:
    explicit Host(const std::string& dll_path);  // exits the process when the DLL cannot be used
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    HMODULE module() const { return module_; }
    const FILTER_DLL& record() const { return *record_; }
    // Takes the record again, through the stack offset in use.
    FILTER_DLL* get_filter_table();
    std::vector<int> track, check;
    void reset_settings();
    // The index of the slider or check box whose name is the CP932 form of utf8; -1 if none.
    int track_index(const char* utf8) const;
    int check_index(const char* utf8) const;

    void set_source(const Clip* clip);
    int max_w() const { return max_w_; }

    // The callbacks, each called from a stack offset bytes away from 16-byte alignment.
    int stack_offset = 0;
    // Threads of the thread service (EXFUNC::exec_multi_thread_func); 0 leaves the slot null.
    // A pool of that many - 1 threads is kept until the count changes.
    void set_threads(int n);
    BOOL init();
    BOOL update();
    BOOL save_start();
    const PIXEL_YC* process(int n);  // returns ycp_edit, rows max_w apart
    BOOL send_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    BOOL exit_filter();
    FILTER& filter();

    // What the services were asked.
    bool active = true;      // is_filter_active answers 1 or 0
    int window_updates = 0;  // filter_window_update calls
    std::vector<int> fetches;
    HWND settings_window = nullptr;

private:
    struct Binding;
    static Host& host_of(FILTER* fp);
    static BOOL QUENLOR_CDECL svc_cache_size(FILTER* fp, int w, int h, int n, int flag);
    static PIXEL_YC* QUENLOR_CDECL svc_get_picture(FILTER* fp, void* editp, int n);
    static BOOL QUENLOR_CDECL svc_is_active(FILTER* fp);
    static BOOL QUENLOR_CDECL svc_window_update(FILTER* fp);
    static BOOL QUENLOR_CDECL svc_multi_thread(MULTI_THREAD_FUNC func, void* param1, void* param2);
    std::uint32_t call(const void* fn, std::initializer_list<std::uint32_t> args);

    HMODULE module_ = nullptr;
    FILTER_DLL* record_ = nullptr;
    std::unique_ptr<Binding> binding_;
    EXFUNC exfunc_{};
    const Clip* clip_ = nullptr;
    int max_w_ = 0, max_h_ = 0;
    std::vector<std::unique_ptr<PIXEL_YC[]>> ring_;
    std::size_t ring_next_ = 0;
    std::unique_ptr<PIXEL_YC[]> edit_, temp_;
    bool initialised_ = false;
    int threads_ = 0;
    std::unique_ptr<ThreadPool> pool_;
};

// Processors this process may run on (its affinity mask), at least 1.
int available_processors();

}  // namespace quenlor::win32test
