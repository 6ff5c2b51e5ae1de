/*
 * Carries one plug-in library from load to unload and answers the service calls it makes back. The
 * constructor checks the file and the record and copies the defaults, set_source sizes the
 * pictures, and process_picture fills ycp_edit, calls func_proc and hands the picture on. The
 * services are static functions and find their host in two ways: those given a FILTER go through
 * the Binding around it, the thread service through a thread-local pointer that Calling sets for
 * each callback. Every callback gets the FILTER as filter() has just rebuilt it, so slider values
 * and window settings are current.
 */
#include "core/plugin_host.h"

#include "core/copy_count.h"
#include "core/plugin_file.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace quenlor::app {

namespace {
// Pictures handed out stay valid for this many further fetches; the plug-in keeps at most
// three (a frame and its two neighbours) at once.
constexpr std::size_t kPictureRing = 4;

// The host whose callback is running on this thread: the thread service names no FILTER, and
// the plug-in calls it only from inside a callback, on the thread that made it.
thread_local PluginHost* t_calling_host = nullptr;
}  // namespace

// Marks the host as the one calling the plug-in for the length of a callback.
class PluginHost::Calling {
public:
    // Keeps the pointer it finds instead of assuming null: when one callback leads into another on
    // the same thread, the outer host is current again once the inner one returns.
    explicit Calling(PluginHost* host) : saved_(t_calling_host) { t_calling_host = host; }
    ~Calling() { t_calling_host = saved_; }
    Calling(const Calling&) = delete;
    Calling& operator=(const Calling&) = delete;

private:
    PluginHost* saved_;
};

// The FILTER the plug-in sees, with the way back to its host.
struct PluginHost::Binding {
    // Has to stay the first member: host_of casts the FILTER's address to the Binding's, which
    // holds only at offset 0.
    FILTER filter;
    PluginHost* host;
    FILTER_PROC_INFO proc_info;  // of the func_proc under way, or of the last one
    // Tells tell() whether proc_info belongs to a running func_proc, as the record keeps its
    // contents afterwards.
    bool in_proc;
};

// Values with no relation to the picture: a different xorshift sequence at every call.
void fill_foreign(PIXEL_YC* picture, int stride, int rows, int w0, int h0, std::uint32_t seed) {
    // The multiplier is odd, so different seeds give different starting states even though the
    // product wraps at 32 bits.
    std::uint32_t s = seed * 2654435761u + 1;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<std::int16_t>(s);
    };
    for (int y = 0; y < rows; ++y) {
        PIXEL_YC* row = picture + static_cast<std::ptrdiff_t>(y) * stride;
        // Rows within the clip are filled from w0 on, rows below it from 0. For 1920x1080 in a
        // 1920x1088 picture only rows 1080 to 1087 change; with w0 and h0 both 0 the whole picture
        // does.
        for (int x = y < h0 ? w0 : 0; x < stride; ++x) row[x] = {next(), next(), next()};
    }
}

// A constructor that throws never reaches the destructor, so the failures after dlopen close the
// library themselves.
PluginHost::PluginHost(const std::string& plugin_path) : binding_(std::make_unique<Binding>()) {
    check_plugin_file(plugin_path);
    // RTLD_NOW brings an unresolved symbol to light here instead of in the middle of a run.
    // RTLD_LOCAL keeps the library's symbols from serving others loaded later, which matters when
    // several copies of one plug-in are loaded.
    library_ = dlopen(plugin_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        const char* why = dlerror();
        throw HostError("cannot load plug-in '" + plugin_path + "': " + (why ? why : "unknown error") +
                        " (give the plug-in file with --plugin PATH)");
    }
    auto get_table = reinterpret_cast<GET_FILTER_TABLE>(dlsym(library_, "GetFilterTable"));
    if (get_table == nullptr) {
        dlclose(library_);
        throw HostError("'" + plugin_path + "' is not a filter plug-in: it exports no GetFilterTable");
    }
    record_ = get_table();
    try {
        check_registration_record(record_, plugin_path);
    } catch (const HostError&) {
        dlclose(library_);
        throw;
    }
    // Copies, so that moving a slider leaves the record's defaults as they were.
    track_.assign(record_->track_default, record_->track_default + record_->track_n);
    check_.assign(record_->check_default, record_->check_default + record_->check_n);
    exfunc_.set_ycp_filtering_cache_size = svc_cache_size;
    exfunc_.get_ycp_filtering_cache = svc_get_picture;
    exfunc_.is_filter_active = svc_is_active;
    exfunc_.filter_window_update = svc_window_update;
    exfunc_.exec_multi_thread_func = svc_multi_thread;
    binding_->host = this;
}

PluginHost::~PluginHost() {
    // func_exit is code of the library, so it has to run before dlclose.
    exit();
    if (library_ != nullptr) dlclose(library_);
}

// Rewrites the same FILTER at every call: its address stays, but whatever the plug-in changed in
// its fields is replaced from the record. The track and check pointers are taken afresh because
// the vectors may have been reassigned.
FILTER& PluginHost::filter() {
    FILTER& f = binding_->filter;
    f = *record_;
    f.track = track_.data();
    f.check = check_.data();
    exfunc_.window = window_.funcs;
    f.exfunc = &exfunc_;
    f.hwnd = window_.settings_window;
    f.dll_hinst = library_;
    return f;
}

// Works only for the FILTER inside a Binding; a copy of the struct has no host behind it.
PluginHost& PluginHost::host_of(FILTER* fp) { return *reinterpret_cast<Binding*>(fp)->host; }

void PluginHost::set_source(ClipSource* source, int max_w, int max_h) {
    source_ = source;
    // A clip 1910 pixels wide gets rows of 1920.
    max_w_ = max_w > 0 ? max_w : round_up16(source->width());
    max_h_ = max_h > 0 ? max_h : round_up16(source->height());
    const std::size_t pixels = static_cast<std::size_t>(max_w_) * max_h_;
    // Each picture is its own allocation of exactly max_w x max_h, so that a read past its end
    // is caught by the address sanitizer.
    ring_.clear();
    kept_.clear();
    // Only empty slots are made here; svc_get_picture fills each at its first fetch. The ring
    // stays empty in this mode, so the lending must not change until the next set_source.
    if (lending_.keep_pictures)
        kept_.resize(static_cast<std::size_t>(std::max(source->frame_count(), 0)));
    else
        for (std::size_t i = 0; i < kPictureRing; ++i) ring_.emplace_back(new PIXEL_YC[pixels]());
    // The handle gives its picture back to the pool, so it goes before the pool is replaced.
    edit_.reset();
    edit_pool_ = std::make_unique<PicturePool>(max_w_, max_h_);
    temp_.reset(new PIXEL_YC[pixels]());
}

void PluginHost::fill_padding(PIXEL_YC* picture) {
    const int w0 = source_->width(), h0 = source_->height();
    if (lending_.foreign_padding)
        fill_foreign(picture, max_w_, max_h_, w0, h0, ++foreign_seed_);
    else
        replicate_edges(picture, max_w_, max_h_, w0, h0);
}

void PluginHost::set_threads(int n) {
    // Negative counts become kNoThreadService.
    threads_ = std::max(n, kNoThreadService);
    exfunc_.exec_multi_thread_func = threads_ == kNoThreadService ? nullptr : svc_multi_thread;
    if (pool_ && pool_->size() != threads_) pool_.reset();
}

void PluginHost::init() {
    const Calling calling(this);
    if (record_->func_init) record_->func_init(&filter());
    // Set even when the plug-in has no func_init, so that exit() still calls func_exit.
    initialised_ = true;
}

void PluginHost::update() {
    const Calling calling(this);
    if (record_->func_update) record_->func_update(&filter(), 0);
}

void PluginHost::save_start() {
    const Calling calling(this);
    // Passes the index of the last frame, 99 for a clip of 100 frames, or 0 without a clip.
    if (record_->func_save_start) record_->func_save_start(&filter(), 0, source_ ? source_->frame_count() - 1 : 0, this);
}

void PluginHost::exit() {
    const Calling calling(this);
    if (initialised_ && record_->func_exit) record_->func_exit(&filter());
    // Makes a second exit(), such as the destructor's, do nothing until init() runs again.
    initialised_ = false;
}

BOOL PluginHost::send_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (!record_->func_WndProc) return FALSE;
    const Calling calling(this);
    return record_->func_WndProc(window_.settings_window, message, wparam, lparam, this, &filter());
}

const PIXEL_YC* PluginHost::process(int n) {
    // Handing the last picture back first keeps process() to one pool picture at a time.
    edit_.reset();
    edit_ = process_picture(n);
    return edit_.data();
}

const PIXEL_YC* PluginHost::lent(int n) const {
    // Kept pictures and foreign padding need a picture the host can write. A lent picture stands
    // in for one of the ring, so the source's lend_span has to be at least the ring's length of 4.
    if (lending_.keep_pictures || lending_.foreign_padding || source_->lend_span() < static_cast<int>(kPictureRing))
        return nullptr;
    return source_->lend_frame(n, max_w_, max_h_);
}

PictureHandle PluginHost::process_picture(int n) {
    if (source_ == nullptr) throw HostError("no clip to process");
    const int w0 = source_->width(), h0 = source_->height();
    PictureHandle edit = edit_pool_->take();
    // ycp_edit holds the frame on entry, as the interface promises.
    if (const PIXEL_YC* picture = lent(n)) {
        // The copy takes the padding along, so fill_padding is not needed on this path; only the
        // clip's own pixels are counted.
        count_copy(static_cast<std::size_t>(w0) * static_cast<std::size_t>(h0));
        std::memcpy(edit.data(), picture, sizeof(PIXEL_YC) * static_cast<std::size_t>(max_w_) * max_h_);
    } else {
        source_->read_frame(n, edit.data(), max_w_);
        fill_padding(edit.data());
    }
    // A clip size of 0 x 0 makes the whole of ycp_temp foreign.
    if (lending_.foreign_padding) fill_foreign(temp_.get(), max_w_, max_h_, 0, 0, ++foreign_seed_);
    FILTER_PROC_INFO& info = binding_->proc_info;
    // Clears whatever the plug-in wrote into the record during the last frame.
    info = FILTER_PROC_INFO{};
    info.ycp_edit = edit.data();
    info.ycp_temp = temp_.get();
    info.w = w0;
    info.h = h0;
    info.max_w = max_w_;
    info.max_h = max_h_;
    info.frame = n;
    info.frame_n = source_->frame_count();
    info.org_w = w0;
    info.org_h = h0;
    info.editp = this;
    FILTER& f = filter();
    binding_->in_proc = true;
    const Calling calling(this);
    if (record_->func_proc) record_->func_proc(&f, &info);
    binding_->in_proc = false;
    // The plug-in can write to info. A changed size is refused because callers read the result by
    // the clip's size.
    if (info.w != w0 || info.h != h0) throw HostError("plug-in left the picture size changed");
    return edit;
}

void PluginHost::tell(const ServiceCall& call) const {
    if (observer_) observer_(call, binding_->in_proc ? &binding_->proc_info : nullptr);
}

BOOL PluginHost::svc_cache_size(FILTER* fp, int w, int h, int n, int flag) {
    host_of(fp).tell({ServiceCall::kCacheSize, -1, w, h, n, flag});
    return TRUE;
}

PIXEL_YC* PluginHost::svc_get_picture(FILTER* fp, void*, int n) {
    PluginHost& host = host_of(fp);
    // Told before the range check, so observers also see fetches that get null.
    host.tell({ServiceCall::kFetch, n, 0, 0, 0, 0});
    if (host.source_ == nullptr || n < 0 || n >= host.source_->frame_count()) return nullptr;
    if (host.lending_.keep_pictures) {
        std::unique_ptr<PIXEL_YC[]>& kept = host.kept_[static_cast<std::size_t>(n)];
        if (!kept) {
            kept.reset(new PIXEL_YC[static_cast<std::size_t>(host.max_w_) * host.max_h_]);
            host.source_->read_frame(n, kept.get(), host.max_w_);
            host.fill_padding(kept.get());
        }
        return kept.get();
    }
    // The plug-in never writes a lent picture.
    if (const PIXEL_YC* lent = host.lent(n)) return const_cast<PIXEL_YC*>(lent);
    PIXEL_YC* picture = host.ring_[host.ring_next_].get();
    // The fifth fetch from the ring overwrites the picture of the first.
    host.ring_next_ = (host.ring_next_ + 1) % host.ring_.size();
    host.source_->read_frame(n, picture, host.max_w_);
    host.fill_padding(picture);
    return picture;
}

ThreadPool* PluginHost::thread_pool() {
    if (threads_ < 2) return nullptr;
    if (!pool_) pool_ = std::make_unique<ThreadPool>(threads_);
    return pool_.get();
}

// Pool threads have a t_calling_host of their own, so a call from a worker, or from outside a
// callback, finds null there and returns FALSE without running func.
BOOL PluginHost::svc_multi_thread(MULTI_THREAD_FUNC func, void* param1, void* param2) {
    PluginHost* host = t_calling_host;
    if (host == nullptr || func == nullptr || host->threads_ == kNoThreadService) return FALSE;
    ++host->thread_calls_;
    // One thread needs no pool, so none is started.
    if (host->threads_ == 1) {
        func(0, 1, param1, param2);
        return TRUE;
    }
    host->thread_pool()->run(func, param1, param2);
    return TRUE;
}

BOOL PluginHost::svc_is_active(FILTER* fp) { return host_of(fp).active ? TRUE : FALSE; }

BOOL PluginHost::svc_window_update(FILTER* fp) {
    host_of(fp).tell({ServiceCall::kWindowUpdate, -1, 0, 0, 0, 0});
    return TRUE;
}

}  // namespace quenlor::app
