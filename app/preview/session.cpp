/*
 * Runs a plug-in's preview on one worker thread and hands the results to callers on other threads.
 * A public call packs its arguments into a Job, queues it and, except for a render, blocks until
 * the worker has run it and fulfilled its promise. Settings, edits, messages and renders all end
 * by computing a frame or reusing the last one, which is published in state_ under a new version
 * number. mutex_ guards the queue, the state, the recent views and the stop and cancel flags; the
 * engine, the windows and the current frame belong to the worker and are used without it. A start
 * job must come first, since other kinds are answered with 409 until then.
 */
#include "preview/session.h"

#include <algorithm>
#include <chrono>

#include "preview/frame_image.h"

namespace quenlor::preview {

using app::HostError;

namespace {
// Views kept for lookup by serial: once serial 5 is added, serial 1 is dropped. Each picture takes
// 4 bytes a pixel, about 8.3 MB at 1920x1080, so raising this costs memory.
constexpr std::size_t kRecentViews = 4;
}

// One request to the worker; which fields matter depends on kind. reply is initialised from done,
// so done must stay declared before it. The future is shared because several callers may wait on
// one job after requests are merged.
struct Session::Job {
    enum Kind { kStart, kShow, kSettings, kEdit, kMessage, kRender } kind;
    int frame = 0;
    std::vector<int> track, check;
    std::vector<Edit> edits;
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    std::string target;
    std::promise<Reply> done;
    std::shared_future<Reply> reply = done.get_future().share();
};

Session::Session(const std::string& plugin_path, Clip clip, RenderFunction render, int threads)
    : clip_(std::move(clip)), render_fn_(std::move(render)) {
    width_ = clip_.source->width();
    height_ = clip_.source->height();
    // The callback takes mutex_, which is not recursive, so nothing that may decode can be called
    // while that mutex is held.
    if (clip_.watch_decoding)
        clip_.watch_decoding([this](int frame, int at) {
            std::lock_guard<std::mutex> lock(mutex_);
            state_.decoding_to = frame;
            state_.decoding_at = at;
            changed();
        });
    // Carries the outcome of loading back to the constructor, which waits for it, so a load
    // failure is thrown to whoever creates the session.
    std::promise<void> ready;
    std::future<void> loaded = ready.get_future();
    thread_ = std::thread([this, plugin_path, threads, ready = std::move(ready)]() mutable {
        try {
            runner_ = std::make_unique<engine::ClipRunner>(plugin_path);
            runner_->set_threads(threads);
            record_ = &runner_->record();
            windows_ = std::make_unique<PreviewWindows>();
            runner_->host().set_window_system({&PreviewWindows::table(), windows_->settings_window()});
            // What func_proc fetches tells whether the window came from the cache.
            worker_id_ = std::this_thread::get_id();
            // With tiles, every instance fetches the window: the first one's fetches are told.
            const auto observer = [this](bool tells_fetches) {
                // Counts go into state_ under the lock, but without changed(): a service call
                // alone does not wake the pages, which see the new totals with the next published
                // change.
                return [this, tells_fetches](const app::PluginHost::ServiceCall& call, const FILTER_PROC_INFO* proc) {
                    if (tells_fetches && call.kind == app::PluginHost::ServiceCall::kFetch && proc != nullptr)
                        fetched_.push_back(call.frame);
                    std::lock_guard<std::mutex> lock(mutex_);
                    ++state_.service_calls;
                    if (std::this_thread::get_id() != worker_id_) ++state_.service_calls_off_worker;
                };
            };
            runner_->host().observe_services(observer(true));
            runner_->set_view(clip_.source.get(), clip_.has_frame);
            if (app::TiledHost* tiles = runner_->view_tiles())
                for (std::size_t i = 0; i < tiles->tile_count(); ++i) tiles->tile_host(i).observe_services(observer(i == 0));
            rgba_ = std::make_unique<RgbaConverter>(width_, height_);
        } catch (...) {
            // The engine is torn down on the thread that created it, before the constructor learns
            // of the failure.
            runner_.reset();
            ready.set_exception(std::current_exception());
            return;
        }
        // From here the constructor may return, so record_ and all else the worker set up must be
        // in place; callers then read record_ without a lock.
        ready.set_value();
        worker_loop();
    });
    try {
        loaded.get();
    } catch (...) {
        // The destructor does not run when a constructor throws, and destroying a joinable
        // std::thread ends the process, so the thread is joined here.
        thread_.join();
        throw;
    }
}

Session::~Session() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Makes a running render stop at its next progress call; otherwise the join below would
        // wait for the whole clip.
        cancel_ = true;
        changed();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Session::worker_loop() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Checked before the queue, so stopping wins over waiting jobs.
            if (stopping_) break;
            job = queue_.front();
            queue_.pop_front();
        }
        Reply reply;
        try {
            reply = run(*job);
        } catch (const HostError& e) {
            // Exit status 2 marks a refused request, such as a wrong number of values, and becomes
            // 400; any other host error becomes 500.
            reply.status = e.exit_status() == 2 ? 400 : 500;
            reply.error = e.what();
        } catch (const std::exception& e) {
            reply.status = 500;
            reply.error = e.what();
        }
        job->done.set_value(std::move(reply));
    }
    // Jobs still queued are not run; their callers hear so.
    std::deque<std::shared_ptr<Job>> left;
    {
        // submit() and render() refuse new jobs under this mutex once stopping_ is set, so nothing
        // can enter the queue after the swap.
        std::lock_guard<std::mutex> lock(mutex_);
        left.swap(queue_);
    }
    for (auto& job : left) job->done.set_value(Reply{nullptr, FALSE, 503, "the preview is shutting down"});
    // The panel is closed only if a start job got as far as starting the view.
    if (started_) {
        windows_->bind();
        runner_->host().send_message(WM_FILTER_EXIT, 0, 0);
        windows_->unbind();
        runner_->end_view();
    }
    runner_.reset();
}

// Queues a job and blocks for its reply. It must not be called on the worker, which would then
// wait for itself.
Reply Session::submit(std::shared_ptr<Job> job) {
    std::shared_future<Reply> reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return Reply{nullptr, FALSE, 503, "the preview is shutting down"};
        if (state_.render.state == RenderStatus::kRunning)
            return Reply{nullptr, FALSE, 409, "a render is running; wait for it or cancel it"};
        // A newer slider position or frame request replaces one of its kind still waiting; the
        // callers of both get the newer one's reply.
        if ((job->kind == Job::kSettings || job->kind == Job::kShow || job->kind == Job::kEdit) && !queue_.empty() &&
            queue_.back()->kind == job->kind) {
            // Only the last queued job can be replaced, so the order between kinds is kept. If
            // slider positions 10, 20 and 30 arrive while the worker is busy, one job with 30 is
            // left, all three callers get its reply and superseded grows by 2.
            queue_.back()->frame = job->frame;
            queue_.back()->track = std::move(job->track);
            queue_.back()->check = std::move(job->check);
            // Edits add up: the later of two for one control wins.
            for (const Edit& e : job->edits) queue_.back()->edits.push_back(e);
            reply = queue_.back()->reply;
            ++state_.superseded;
        } else {
            reply = job->reply;
            queue_.push_back(std::move(job));
        }
    }
    wake_.notify_all();
    // Waits with the mutex released, since the worker needs it to take the job.
    return reply.get();
}

Reply Session::start(const std::vector<int>& track, const std::vector<int>& check) {
    auto job = std::make_shared<Job>();
    job->kind = Job::kStart;
    job->track = track;
    job->check = check;
    return submit(job);
}

Reply Session::show(int frame) {
    auto job = std::make_shared<Job>();
    job->kind = Job::kShow;
    job->frame = frame;
    return submit(job);
}

Reply Session::change_settings(const std::vector<int>& track, const std::vector<int>& check) {
    auto job = std::make_shared<Job>();
    job->kind = Job::kSettings;
    job->track = track;
    job->check = check;
    return submit(job);
}

Reply Session::edit(const std::vector<Edit>& edits) {
    // Indexes are checked here, before queueing, so run() can use them unchecked. With 3 sliders,
    // index 3 is refused, and one bad index refuses the whole batch.
    const FILTER_DLL& r = *record_;
    for (const Edit& e : edits)
        if (e.index < 0 || e.index >= (e.check_box ? r.check_n : r.track_n))
            return Reply{nullptr, FALSE, 400,
                         std::string("there is no ") + (e.check_box ? "check box " : "slider ") + std::to_string(e.index)};
    auto job = std::make_shared<Job>();
    job->kind = Job::kEdit;
    job->edits = edits;
    return submit(job);
}

Reply Session::message(UINT message, WPARAM wparam, LPARAM lparam) {
    auto job = std::make_shared<Job>();
    job->kind = Job::kMessage;
    job->message = message;
    job->wparam = wparam;
    job->lparam = lparam;
    return submit(job);
}

// Does not go through submit(), as the caller is not to wait for the render: status 200 here means
// queued, and the outcome appears in state_.render.
Reply Session::render(const std::string& target) {
    if (!render_fn_) return Reply{nullptr, FALSE, 500, "this preview cannot render"};
    auto job = std::make_shared<Job>();
    job->kind = Job::kRender;
    job->target = target;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return Reply{nullptr, FALSE, 503, "the preview is shutting down"};
    if (state_.render.state == RenderStatus::kRunning) return Reply{nullptr, FALSE, 409, "a render is running already"};
    // The clip belongs to the worker; the count it last saw will do for the progress bar.
    state_.render = RenderStatus{RenderStatus::kRunning, 0, state_.frame_count, target, ""};
    // Cleared when the render is queued, not when it begins, so a cancel that arrives while the
    // job still waits is kept.
    cancel_ = false;
    changed();
    queue_.push_back(job);
    wake_.notify_all();
    return Reply{};
}

// Only raises the flag; the render ends when its next progress call returns false. With no render
// under way it has no effect, as render() clears it.
void Session::cancel_render() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = true;
}

void Session::changed() {
    ++version_;
    changed_.notify_all();
}

long long Session::version() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

// Returns at once if `seen` is already out of date or the session is stopping; after a timeout the
// number returned may still equal `seen`.
long long Session::wait_change(long long seen, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return version_ != seen || stopping_; });
    return version_;
}

Session::State Session::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

std::size_t Session::queued() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

// The returned pointer keeps the view alive even after it drops out of recent_.
std::shared_ptr<const FrameView> Session::view(long long serial) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& v : recent_)
        if (v->serial == serial) return v;
    return nullptr;
}

// Values outside the record's ranges are brought into them; the number of values must match.
static std::vector<int> fitted(const std::vector<int>& values, int n, const int* lo, const int* hi, const char* what) {
    if (static_cast<int>(values.size()) != n)
        throw HostError(std::string("expected ") + std::to_string(n) + " " + what + " values, got " +
                        std::to_string(values.size()), 2);
    std::vector<int> out(values);
    // Null bounds stand for 0 and 1, as for check boxes: 5 becomes 1 and -3 becomes 0.
    for (int i = 0; i < n; ++i) out[i] = std::clamp(out[i], lo ? lo[i] : 0, hi ? hi[i] : 1);
    return out;
}

void Session::set_values(const std::vector<int>& track, const std::vector<int>& check) {
    const FILTER_DLL& r = *record_;
    runner_->track() = fitted(track, r.track_n, r.track_s, r.track_e, "slider");
    runner_->check() = fitted(check, r.check_n, nullptr, nullptr, "check-box");
    std::lock_guard<std::mutex> lock(mutex_);
    // Publishes the values after fitting, so pages show what is in effect rather than what was
    // asked for.
    state_.track = runner_->track();
    state_.check = runner_->check();
    changed();
}

Reply Session::run(Job& job) {
    if (job.kind != Job::kStart && !started_) return Reply{nullptr, FALSE, 409, "the preview has not started"};
    switch (job.kind) {
        case Job::kStart: {
            // A repeated start, such as from a second page, ignores its values and computes the
            // current frame again.
            if (started_) return compute(frame_);
            set_values(job.track, job.check);
            runner_->start_view();
            // Set before the panel's first message, so that from here on the shutdown path closes
            // the panel and ends the view.
            started_ = true;
            windows_->bind();
            runner_->host().send_message(WM_FILTER_INIT, 0, 0);
            windows_->unbind();
            publish_panel();
            return compute(0);
        }
        case Job::kShow:
            return compute(job.frame);
        case Job::kSettings:
            set_values(job.track, job.check);
            runner_->update();
            return compute(frame_);
        case Job::kEdit: {
            std::vector<int> track = runner_->track(), check = runner_->check();
            // Applied in order over the values now in effect: edits setting slider 2 to 10 and
            // then 15 leave 15, and controls not named keep their values.
            for (const Edit& e : job.edits) (e.check_box ? check : track)[e.index] = e.value;
            set_values(track, check);
            runner_->update();
            return compute(frame_);
        }
        case Job::kMessage: {
            windows_->bind();
            Reply reply;
            reply.result = runner_->host().send_message(job.message, job.wparam, job.lparam);
            windows_->unbind();
            publish_panel();
            const int count = clip_.source->frame_count();
            const int next = windows_->take_shortcuts(frame_, count);
            // The host redraws when the plug-in's command says so, and moves when its shortcuts do.
            if (next != frame_ || (job.message == WM_COMMAND && reply.result == TRUE)) {
                // The plug-in's command (its cache reset) reaches the tiles' copies as an update.
                if (runner_->view_tiles() && job.message == WM_COMMAND && reply.result == TRUE) runner_->update();
                // compute() returns a fresh Reply whose result is FALSE, so the plug-in's answer
                // is saved and put back.
                const BOOL result = reply.result;
                reply = compute(next);
                reply.result = result;
            } else {
                std::lock_guard<std::mutex> lock(mutex_);
                // Nothing to redraw: the caller gets the view already published.
                reply.view = state_.view;
            }
            return reply;
        }
        case Job::kRender:
            do_render(job.target);
            return compute(frame_);
    }
    return Reply{};
}

void Session::publish_panel() {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.controls = windows_->controls();
    state_.fonts = windows_->fonts();
    state_.owner_messages = windows_->owner_message_count();
    changed();
}

// Filters one frame, pairs it with the unfiltered picture and publishes both. The slow work is
// done before the mutex is taken, so state() and view() still answer meanwhile.
Reply Session::compute(int frame) {
    const int count = clip_.source->frame_count();
    // Frame 999 of 300 becomes 299; an empty clip gives frame 0.
    frame = std::clamp(frame, 0, std::max(count - 1, 0));
    if (clip_.has_frame && !clip_.has_frame(frame)) {
        // The clip ends sooner than its header said.
        frame = std::max(clip_.source->frame_count() - 1, 0);
        clip_.has_frame(frame);
    }
    // The service observer appends to this during view_frame(); clearing it drops fetches made
    // since the last frame.
    fetched_.clear();
    const engine::ClipRunner::Filtered out = runner_->view_frame(frame);

    auto view = std::make_shared<FrameView>();
    view->frame = frame;
    // Without the clip's own times, frame 30 at 30000/1001 is shown at 30 * 1001 / 30000 = 1.001
    // seconds. The cast keeps the arithmetic in floating point.
    view->seconds = clip_.frame_seconds ? clip_.frame_seconds(frame)
                                        : static_cast<double>(frame) * clip_.fps_den / clip_.fps_num;
    view->filter_ms = out.filter_ms;
    view->fetched = fetched_;
    view->filtered_rgba =
        std::make_shared<const std::string>(rgba_->convert(out.picture, out.stride));
    // A settings change on the same frame leaves the original as it was, so it is read and
    // converted only when the frame changes or a render has reset original_frame_.
    if (original_frame_ != frame || !original_rgba_) {
        original_.resize(static_cast<std::size_t>(width_) * height_);
        clip_.source->read_frame(frame, original_.data(), width_);
        original_rgba_ = std::make_shared<const std::string>(rgba_->convert(original_.data(), width_));
        original_frame_ = frame;
    }
    view->original_rgba = original_rgba_;
    // Set only after the filtering and reading succeeded; if they throw, the session stays on the
    // previous frame.
    frame_ = frame;

    std::lock_guard<std::mutex> lock(mutex_);
    view->serial = next_serial_++;
    recent_.push_back(view);
    while (recent_.size() > kRecentViews) recent_.pop_front();
    state_.view = view;
    state_.frame_count = clip_.source->frame_count();
    state_.frame_count_final = !clip_.count_final || clip_.count_final();
    // The clip still has only a guess, but a finished render has counted the frames: a guess of
    // 300 gives way to a count of 290.
    if (!state_.frame_count_final && data_count_ > 0) {
        state_.frame_count = data_count_;
        state_.frame_count_final = true;
    }
    changed();
    return Reply{view, FALSE, 200, ""};
}

void Session::do_render(const std::string& target) {
    const auto progress = [this](int done, int total) {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.render.done = done;
        // A total of zero or less keeps the earlier count on the progress bar.
        if (total > 0) state_.render.total = total;
        changed();
        return !cancel_;
    };
    RenderStatus::State end = RenderStatus::kDone;
    std::string message;
    try {
        render_fn_(*runner_, runner_->track(), runner_->check(), target, progress);
    } catch (const std::exception& e) {
        message = e.what();
        std::lock_guard<std::mutex> lock(mutex_);
        // Cancelling also surfaces as an exception, so the flag tells the two apart: any exception
        // after a cancel request counts as cancelled.
        end = cancel_ ? RenderStatus::kCancelled : RenderStatus::kFailed;
    }
    // The render used the plug-in with a clip of its own: back to the preview's, afresh.
    runner_->restore_view();
    // Matches no frame, so the next compute() reads the original again.
    original_frame_ = -1;
    std::lock_guard<std::mutex> lock(mutex_);
    if (end == RenderStatus::kDone) data_count_ = state_.render.done;
    // Leaves kRunning only after the view is restored; until then submit() and render() answer
    // 409.
    state_.render.state = end;
    state_.render.message = message;
    // A finished render has met the clip's end: its count is the data's.
    if (end == RenderStatus::kDone) state_.render.total = state_.render.done;
    changed();
}

}  // namespace quenlor::preview
