/*
 * Wraps a video reader in the callbacks and plain values that make up a Clip.
 */
#include "preview/reader_clip.h"

#include <algorithm>

namespace quenlor::preview {

Clip clip_of_reader(std::unique_ptr<app::VideoReader> reader) {
    const app::VideoInfo info = reader->info();
    // The callbacks hold this bare pointer. Moving the unique_ptr into clip.source leaves the
    // reader itself where it is, so they stay valid while the source lives.
    app::VideoReader* r = reader.get();
    Clip clip;
    clip.has_frame = [r](int n) { return r->has_frame(n); };
    clip.frame_seconds = [r](int n) {
        const app::VideoInfo& i = r->info();
        return static_cast<double>(r->frame_time(n)) * i.time_base_num / std::max(i.time_base_den, 1);
    };
    clip.source = std::move(reader);
    // Numerator and denominator fall back together, to 30000/1001, so the two never mix.
    clip.fps_num = info.fps_num > 0 ? info.fps_num : 30000;
    clip.fps_den = info.fps_num > 0 ? info.fps_den : 1001;
    clip.field_order = app::field_order_name(info.field_order);
    clip.count_final = [r] { return r->end_known(); };
    clip.watch_decoding = [r](std::function<void(int, int)> progress) { r->watch_decoding(std::move(progress)); };
    return clip;
}

}  // namespace quenlor::preview
