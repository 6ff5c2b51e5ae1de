/*
 * Drives a plug-in DLL in the host's place and answers the services it calls back for. The
 * constructor loads the module, takes its record and fills the service table. A caller then sets a
 * source clip, runs init, changes settings, calls process once per frame and ends with
 * exit_filter. Calls into the plug-in go through Host::call, which applies the stack offset and
 * notes the calling host, and services find their way back through the FILTER's Binding or through
 * that note. Clip supplies the pixels both for the edited frame and for fetched pictures, and
 * ThreadPool runs the plug-in's own function on several threads.
 */
#include "win32/host_core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "win32/stack_thunk.h"

namespace quenlor::win32test {
namespace {

// A fetched picture keeps its contents through the next three fetches; the fourth reuses its
// buffer.
constexpr std::size_t kPictureRing = 4;

// Rounds up to a multiple of 16: 16 stays 16, and 17 gives 32 / 16 * 16 = 32. Meant for sizes of
// zero or more.
int round_up16(int v) { return (v + 15) / 16 * 16; }

// The rows below the frame are copied first, w0 pixels wide, and then every row is extended to the
// right, so the corner takes the frame's bottom right pixel. Needs w0 and h0 of at least 1, as it
// reads the last row and the last column.
void replicate_edges(PIXEL_YC* picture, int stride, int rows, int w0, int h0) {
    const PIXEL_YC* last_row = picture + static_cast<std::ptrdiff_t>(h0 - 1) * stride;
    for (int y = h0; y < rows; ++y) std::memcpy(picture + static_cast<std::ptrdiff_t>(y) * stride, last_row, sizeof(PIXEL_YC) * w0);
    for (int y = 0; y < rows; ++y) {
        PIXEL_YC* row = picture + static_cast<std::ptrdiff_t>(y) * stride;
        std::fill(row + w0, row + stride, row[w0 - 1]);
    }
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "FAIL %s\n", message.c_str());
    std::exit(1);
}

// Every service slot the filter has no business calling: a call means the layout is wrong.
extern "C" void unexpected_service() {
    std::fprintf(stderr, "FAIL the plug-in called an EXFUNC slot it does not use\n");
    std::fflush(stderr);
    ExitProcess(3);
}

template <std::size_t N>
void fill_unused(void* (&slots)[N]) {
    for (void*& s : slots) s = reinterpret_cast<void*>(&unexpected_service);
}

}  // namespace

// A missing or short file gives false, with the sizes already set and the unread pixels left zero.
bool Clip::load(const std::string& path, int w0, int h0, int n) {
    w = w0, h = h0, frames = n;
    pixels.assign(std::size_t(w) * h * frames, PIXEL_YC{});
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    const std::size_t got = std::fread(pixels.data(), sizeof(PIXEL_YC), pixels.size(), f);
    std::fclose(f);
    return got == pixels.size();
}

// Rows are packed in the clip but stride apart in dst. In a 4 x 3 clip, row 1 of frame 2 starts at
// pixel (2 * 3 + 1) * 4 = 28. n is not checked here, so callers keep it within 0 to frames - 1.
void Clip::read_frame(int n, PIXEL_YC* dst, int stride) const {
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + std::size_t(y) * stride, pixels.data() + (std::size_t(n) * h + y) * w, sizeof(PIXEL_YC) * w);
}

// Goes through UTF-16, asking for the length before each conversion. The length -1 makes both
// counts include the terminating null, which the final resize drops. Invalid UTF-8 gives an empty
// string.
std::string to_cp932(const char* utf8) {
    const int wide_n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    std::wstring wide(wide_n, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), wide_n);
    const int n = WideCharToMultiByte(932, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(932, 0, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string hex_bytes(const std::string& bytes) {
    std::string out;
    char b[4];
    // The unsigned loop variable matters: byte 0x83 as a signed char would be widened to ffffff83.
    for (unsigned char c : bytes) std::snprintf(b, sizeof b, "%02x ", c), out += b;
    if (!out.empty()) out.pop_back();
    return out;
}

// The host whose callback is running: the thread service names no FILTER.
static Host* g_calling_host = nullptr;

ThreadPool::ThreadPool(int threads) : threads_(std::max(threads, 1)) {
    // Each thread keeps a pointer to its Worker, so the vector must not reallocate; for the same
    // reason threads are started only after all workers are in place.
    workers_.reserve(threads_);
    for (int id = 1; id < threads_; ++id) {
        Worker& w = workers_.emplace_back();
        w.pool = this;
        w.id = id;
        // Auto-reset events: each signal releases one wait and clears itself, so the next run
        // starts with both events unset.
        w.start = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        w.done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    for (Worker& w : workers_) w.thread = CreateThread(nullptr, 0, worker_main, &w, 0, nullptr);
}

ThreadPool::~ThreadPool() {
    // Set before the start events, since a worker looks at the flag only after waking.
    stopping_ = true;
    for (Worker& w : workers_) SetEvent(w.start);
    for (Worker& w : workers_) {
        WaitForSingleObject(w.thread, INFINITE);
        CloseHandle(w.thread);
        CloseHandle(w.start);
        CloseHandle(w.done);
    }
}

void ThreadPool::run(MULTI_THREAD_FUNC func, void* param1, void* param2, int stack_offset) {
    // The job is stored before any worker is woken, and the workers read it from these shared
    // fields, so only one run may be in progress at a time.
    func_ = func, param1_ = param1, param2_ = param2, offset_ = stack_offset;
    for (Worker& w : workers_) SetEvent(w.start);
    run_one(0);
    for (Worker& w : workers_) WaitForSingleObject(w.done, INFINITE);
}

void ThreadPool::run_one(int id) {
    call_with_stack_offset(offset_, reinterpret_cast<const void*>(func_),
                           {word(id), word(threads_), word(param1_), word(param2_)});
}

DWORD WINAPI ThreadPool::worker_main(void* arg) {
    Worker& w = *static_cast<Worker*>(arg);
    for (;;) {
        WaitForSingleObject(w.start, INFINITE);
        if (w.pool->stopping_) return 0;
        w.pool->run_one(w.id);
        SetEvent(w.done);
    }
}

int available_processors() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
    int n = 0;
    // Each step clears the lowest set bit, so mask 1011 takes three steps and gives 3.
    for (; process != 0; process &= process - 1) ++n;
    return std::max(n, 1);
}

// The FILTER the plug-in sees, with the way back to its host.
struct Host::Binding {
    // Must stay the first member: host_of casts the FILTER pointer straight back to the Binding.
    FILTER filter;
    Host* host;
    FILTER_PROC_INFO* proc_info;
};

Host::Host(const std::string& dll_path) : binding_(std::make_unique<Binding>()) {
    module_ = LoadLibraryA(dll_path.c_str());
    if (module_ == nullptr) fail("LoadLibrary " + dll_path + ": error " + std::to_string(GetLastError()));
    binding_->host = this;
    if (get_filter_table() == nullptr) fail(dll_path + " exports no GetFilterTable or returned no record");
    fill_unused(exfunc_.services_0_20);
    fill_unused(exfunc_.services_22_24);
    fill_unused(exfunc_.services_26_43);
    fill_unused(exfunc_.services_46_50);
    fill_unused(exfunc_.services_52_79);
    exfunc_.set_ycp_filtering_cache_size = svc_cache_size;
    exfunc_.get_ycp_filtering_cache = svc_get_picture;
    exfunc_.is_filter_active = svc_is_active;
    exfunc_.filter_window_update = svc_window_update;
    reset_settings();
}

Host::~Host() {
    // The order matters: the plug-in's exit callback needs the module loaded, and the worker
    // threads are joined before the DLL's code is unmapped.
    exit_filter();
    pool_.reset();
    FreeLibrary(module_);
}

FILTER_DLL* Host::get_filter_table() {
    const void* fn = reinterpret_cast<const void*>(GetProcAddress(module_, "GetFilterTable"));
    if (fn == nullptr) return nullptr;
    record_ = reinterpret_cast<FILTER_DLL*>(call(fn, {}));
    return record_;
}

void Host::reset_settings() {
    track.assign(record_->track_default, record_->track_default + record_->track_n);
    check.assign(record_->check_default, record_->check_default + record_->check_n);
}

int Host::track_index(const char* utf8) const {
    const std::string name = to_cp932(utf8);
    for (int i = 0; i < record_->track_n; ++i)
        if (name == record_->track_name[i]) return i;
    return -1;
}

int Host::check_index(const char* utf8) const {
    const std::string name = to_cp932(utf8);
    for (int i = 0; i < record_->check_n; ++i)
        if (name == record_->check_name[i]) return i;
    return -1;
}

// Rebuilt from the record at each call, so changes the plug-in made to the FILTER's own fields do
// not last. The track and check pointers are taken afresh because the vectors may have moved; the
// FILTER's address stays the same.
FILTER& Host::filter() {
    FILTER& f = binding_->filter;
    f = *record_;
    f.track = track.data();
    f.check = check.data();
    f.exfunc = &exfunc_;
    f.hwnd = settings_window;
    f.dll_hinst = reinterpret_cast<HINSTANCE>(module_);
    return f;
}

Host& Host::host_of(FILTER* fp) { return *reinterpret_cast<Binding*>(fp)->host; }

std::uint32_t Host::call(const void* fn, std::initializer_list<std::uint32_t> args) {
    // Saved and restored so that a nested call, even into another host, leaves the outer one in
    // place.
    Host* const saved = g_calling_host;
    g_calling_host = this;
    const std::uint32_t r = call_with_stack_offset(stack_offset, fn, args);
    g_calling_host = saved;
    return r;
}

void Host::set_threads(int n) {
    threads_ = std::max(n, 0);
    exfunc_.exec_multi_thread_func = threads_ > 0 ? svc_multi_thread : nullptr;
    // Only drops a pool of the wrong size; svc_multi_thread creates the new one at the next
    // request.
    if (pool_ && pool_->size() != threads_) pool_.reset();
}

BOOL Host::svc_multi_thread(MULTI_THREAD_FUNC func, void* param1, void* param2) {
    Host* host = g_calling_host;
    if (host == nullptr || func == nullptr || host->threads_ == 0) return FALSE;
    if (!host->pool_) host->pool_ = std::make_unique<ThreadPool>(host->threads_);
    host->pool_->run(func, param1, param2, host->stack_offset);
    return TRUE;
}

void Host::set_source(const Clip* clip) {
    // The clip is kept by pointer and must outlive its use here. Pictures handed out earlier are
    // freed below.
    clip_ = clip;
    max_w_ = round_up16(clip->w);
    max_h_ = round_up16(clip->h);
    const std::size_t pixels = std::size_t(max_w_) * max_h_;
    ring_.clear();
    for (std::size_t i = 0; i < kPictureRing; ++i) ring_.emplace_back(new PIXEL_YC[pixels]());
    edit_.reset(new PIXEL_YC[pixels]());
    temp_.reset(new PIXEL_YC[pixels]());
}

BOOL Host::init() {
    const BOOL r = call(reinterpret_cast<const void*>(record_->func_init), {word(&filter())});
    // Set whatever init returned, so exit_filter still calls the exit callback after a failed
    // init.
    initialised_ = true;
    return r;
}

BOOL Host::update() { return call(reinterpret_cast<const void*>(record_->func_update), {word(&filter()), 0}); }

BOOL Host::save_start() {
    return call(reinterpret_cast<const void*>(record_->func_save_start),
                {word(&filter()), 0, word(clip_ ? clip_->frames - 1 : 0), word(this)});
}

BOOL Host::exit_filter() {
    if (!initialised_) return TRUE;
    // Cleared before the call, so a later exit_filter, such as the destructor's, does nothing and
    // returns TRUE.
    initialised_ = false;
    return call(reinterpret_cast<const void*>(record_->func_exit), {word(&filter())});
}

BOOL Host::send_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return call(reinterpret_cast<const void*>(record_->func_WndProc),
                {word(hwnd), word(message), word(wparam), word(lparam), word(this), word(&filter())});
}

// Needs set_source first. The returned buffer is overwritten by the next process call.
const PIXEL_YC* Host::process(int n) {
    const int w0 = clip_->w, h0 = clip_->h;
    clip_->read_frame(n, edit_.get(), max_w_);
    replicate_edges(edit_.get(), max_w_, max_h_, w0, h0);
    FILTER_PROC_INFO info{};
    info.ycp_edit = edit_.get();
    info.ycp_temp = temp_.get();
    info.w = w0;
    info.h = h0;
    info.max_w = max_w_;
    info.max_h = max_h_;
    info.frame = n;
    info.frame_n = clip_->frames;
    info.org_w = w0;
    info.org_h = h0;
    info.editp = this;
    info.yc_size = sizeof(PIXEL_YC);
    info.line_size = max_w_ * int(sizeof(PIXEL_YC));
    FILTER& f = filter();
    binding_->proc_info = &info;
    call(reinterpret_cast<const void*>(record_->func_proc), {word(&f), word(&info)});
    binding_->proc_info = nullptr;
    if (info.w != w0 || info.h != h0) fail("the plug-in left the picture size changed");
    return edit_.get();
}

BOOL Host::svc_cache_size(FILTER*, int, int, int, int) { return TRUE; }

PIXEL_YC* Host::svc_get_picture(FILTER* fp, void*, int n) {
    Host& host = host_of(fp);
    // Logged before the range check, so requests outside the clip are recorded too; with 10
    // frames, -1 and 10 are logged and answered with null.
    host.fetches.push_back(n);
    if (host.clip_ == nullptr || n < 0 || n >= host.clip_->frames) return nullptr;
    PIXEL_YC* picture = host.ring_[host.ring_next_].get();
    host.ring_next_ = (host.ring_next_ + 1) % host.ring_.size();
    host.clip_->read_frame(n, picture, host.max_w_);
    replicate_edges(picture, host.max_w_, host.max_h_, host.clip_->w, host.clip_->h);
    return picture;
}

BOOL Host::svc_is_active(FILTER* fp) { return host_of(fp).active ? TRUE : FALSE; }

BOOL Host::svc_window_update(FILTER* fp) {
    ++host_of(fp).window_updates;
    return TRUE;
}

}  // namespace quenlor::win32test
