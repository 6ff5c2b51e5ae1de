// A bounded cache of decoded PIXEL_YC frames over one frame source: frames by number, decoded in
// order (on a thread of their own when asked), the least recently used one replaced; going back
// re-decodes from where the source can seek to, and a frame far ahead is reached by the
// container's index where it has one.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filter_api.h"
#include "video/decode_ahead.h"
#include "video/frame_source.h"
#include "video/video_io.h"

namespace quenlor::app {

class FrameCache {
public:
    struct Slot {
        int frame = -1;
        unsigned long long used = 0;
        std::vector<PIXEL_YC> pixels;  // a picture of shape(): padded, its own allocation of exactly its size
        std::optional<FrameLayout> layout;
    };

    // `name` is the input's, for messages; frames are width x height, kept in pictures of
    // round_up16(width) x round_up16(height) with their edges repeated, which the cache may lend:
    // a slot's picture stays as it is until the slot is replaced.
    FrameCache(std::unique_ptr<FrameSource> source, std::string name, int width, int height, int capacity);
    ~FrameCache();
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;

    // Frame n, decoding (and going back) as needed; null past the end. Throws HostError for
    // damaged data on the way and for a frame a pipe no longer holds.
    const Slot* ensure(int n);
    // Whether frame n exists, decoding ahead through it when not yet known.
    bool has_frame(int n);

    bool end_known() const { return end_known_; }
    int exact_count() const { return exact_count_; }  // once end_known()
    int seen() const { return seen_; }                // frames known to exist
    // Frame n's time where it has been decoded since open.
    std::optional<std::int64_t> known_time(int n) const;
    // The source's notice about the end met last, or "".
    const std::string& end_notice() const { return end_notice_; }

    // Up to `frames` frames decoded ahead on a thread of their own from now on; 0: none.
    void decode_ahead(int frames);

    // A frame far ahead reached by decoding every frame before it: progress(frame, at) every
    // few frames on the way, and progress(-1, 0) once there (or failed), on the caller's thread.
    void watch_decoding(std::function<void(int frame, int at)> progress) { progress_ = std::move(progress); }
    // Frames the way must be longer than to be told.
    static constexpr int kLongWay = 48;

    const PictureShape& shape() const { return shape_; }
    int capacity() const { return static_cast<int>(slots_.size()); }
    FrameSource& source() { return *source_; }
    const FrameSource& source() const { return *source_; }
    VideoReader::Stats stats() const;

private:
    static constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

    Slot* find(int n);
    Produced produce(std::vector<PIXEL_YC>& pixels);
    Slot* decode_next();
    void jump_towards(int n);
    Slot* ensure_slot(int n);
    Slot* decode_through(int n);

    std::unique_ptr<FrameSource> source_;
    std::string name_;
    PictureShape shape_;
    std::vector<Slot> slots_;
    unsigned long long clock_ = 0;
    int next_index_ = 0;  // the frame the source produces next
    int seen_ = 0;
    bool end_known_ = false;
    int exact_count_ = -1;
    std::vector<std::int64_t> times_;  // of the frames decoded so far, by number; kNoTime for the others
    VideoReader::Stats stats_;
    std::string end_notice_;
    int ahead_depth_ = 0;        // frames decoded ahead on a thread of their own; 0: none
    bool ahead_failed_ = false;  // an error came from the thread: on the caller's thread from then on
    std::function<void(int, int)> progress_;
    std::unique_ptr<DecodeAhead> ahead_;  // the source's while it runs
};

}  // namespace quenlor::app
