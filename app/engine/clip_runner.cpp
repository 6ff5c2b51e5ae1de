#include "engine/clip_runner.h"

#include <chrono>
#include <cstdint>

#include "core/filter_limits.h"
#include "core/tiling.h"
#include "engine/clip_filter.h"
#include "engine/worker_pool.h"

namespace quenlor::engine {

namespace {
// Frames a run decodes ahead of the filter: enough to keep it fed while decoding and
// conversion overlap it.
constexpr int kDecodeAhead = 4;
// Frames the preview keeps: stepping back a few should not decode the clip again from its start.
constexpr int kViewCache = 24;
}  // namespace

std::unique_ptr<app::VideoReader> open_input(app::InputOptions options, Access access) {
    options.max_width = app::kMaxPictureWidth;
    options.max_height = app::kMaxTiledRows;
    if (access == Access::kAnyFrame) options.cache_frames = kViewCache;
    std::unique_ptr<app::VideoReader> reader = app::VideoReader::open(options);
    if (access == Access::kInOrder) reader->decode_ahead(kDecodeAhead);
    return reader;
}

ClipRunner::ClipRunner(std::string plugin_path) : plugin_path_(std::move(plugin_path)), host_(plugin_path_) {}

ClipRunner::~ClipRunner() {
    try {
        end_view();
    } catch (...) {
    }
}

void ClipRunner::set_threads(int n) {
    host_.set_threads(n);
    if (view_tiles_) view_tiles_->set_threads(n);
}

void ClipRunner::start_workers(int count, int threads, void (*in_worker)()) {
    if (count <= 1) return;
    if (view_started_) throw app::HostError("worker processes cannot start once the plug-in has");
    workers_ = std::make_unique<WorkerPool>(host_, plugin_path_, count, threads, chunk_frames(), app::kWindowReach,
                                            app::kMaxPictureWidth, app::kMaxTiledRows, in_worker);
}

void ClipRunner::set_view(app::ClipSource* source, HasFrame has_frame) {
    view_ = source;
    view_has_frame_ = std::move(has_frame);
    view_tiles_.reset();
    if (source->height() > app::kPluginMaxRows) {
        view_tiles_ = std::make_unique<app::TiledHost>(plugin_path_, app::plan_tiles(source->height()));
        view_tiles_->set_threads(host_.threads());
    }
}

void ClipRunner::start_view() {
    host_.init();
    host_.set_source(view_);
    if (view_tiles_) {
        view_tiles_->init();
        view_tiles_->set_source(view_);
    }
    view_started_ = true;
    update();
}

void ClipRunner::update() {
    host_.update();
    if (!view_tiles_) return;
    view_tiles_->track() = host_.track();
    view_tiles_->check() = host_.check();
    view_tiles_->update();
}

void ClipRunner::restore_view() {
    host_.set_source(view_);
    update();
}

ClipRunner::Filtered ClipRunner::view_frame(int n) {
    // Settles the frame count for n's whole window and its neighbours before the plug-in looks at it.
    if (view_has_frame_) view_has_frame_(n + app::kWindowReach);
    Filtered f;
    const auto t0 = std::chrono::steady_clock::now();
    f.picture = view_tiles_ ? view_tiles_->process(n) : host_.process(n);
    const auto t1 = std::chrono::steady_clock::now();
    f.stride = view_tiles_ ? view_tiles_->max_w() : host_.max_w();
    f.filter_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    return f;
}

void ClipRunner::end_view() {
    if (!view_started_) return;
    view_started_ = false;
    host_.exit();
    if (view_tiles_) view_tiles_->exit();
}

int ClipRunner::run(app::VideoReader& reader, const Part& part, const WriteFn& write, const ProgressFn& progress,
                    app::VideoWriter* writer) {
    // Decoding and encoding convert their pictures on the thread service's pool too, for the
    // run, while the frame loop waits for them.
    struct PoolForRun {
        app::VideoReader& reader;
        app::VideoWriter* writer;
        ~PoolForRun() {
            reader.set_thread_pool(nullptr);
            if (writer) {
                writer->set_thread_pool(nullptr);
                writer->set_waited_for(true);
            }
        }
    } pool_for_run{reader, writer};
    reader.set_thread_pool(thread_pool());
    // Encoding runs on a thread of its own, in the order the frames are filtered.
    app::PictureQueue encoding(reader.width(), reader.height(), write);
    if (writer) {
        writer->set_waited_for(false);
        writer->set_thread_pool(thread_pool());
        encoding.set_wait_hook([writer](bool waiting) { writer->set_waited_for(waiting); });
    }
    const std::int64_t start = reader.frame_time(part.first);
    const auto out = [&](const PIXEL_YC* picture, int stride, int r, const app::FrameLayout& layout) {
        encoding.push(picture, stride, reader.frame_time(r) - start, layout);
    };
    int done = 0;
    if (workers_) {
        done = workers_->run(reader, part.first, part.expected, part.in_part, out, progress);
    } else {
        // With the view started the plug-in is initialised already, and stays so.
        ClipFilter filter(host_, plugin_path_, !view_started_);
        filter.start(&reader);
        filter.save_start();
        for (int r = part.first; part.in_part(r); ++r) {
            // Settles the frame count for r's whole window and its neighbours before the plug-in
            // looks at it.
            reader.has_frame(r + app::kWindowReach);
            // The filtered picture goes to the writer as it is.
            encoding.push(filter.process_picture(r), reader.frame_time(r) - start, reader.frame_layout(r));
            progress(++done);
        }
        filter.finish();
    }
    encoding.finish();
    return done;
}

}  // namespace quenlor::engine
