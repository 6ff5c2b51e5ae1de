#include "video/frame_cache.h"

#include <algorithm>
#include <utility>

#include "core/host_error.h"
#include "core/picture_pool.h"

namespace quenlor::app {

FrameCache::FrameCache(std::unique_ptr<FrameSource> source, std::string name, int width, int height, int capacity)
    : source_(std::move(source)),
      name_(std::move(name)),
      shape_{width, height, round_up16(width), round_up16(height)},
      slots_(static_cast<std::size_t>(std::max(capacity, 1))) {
    stats_.cache_capacity = static_cast<int>(slots_.size());
}

FrameCache::~FrameCache() {
    // A thread waiting for a pipe that has stalled would keep the program from ending.
    if (ahead_) source_->cancel();
}

// The source's next frame into `pixels`, from the thread when one decodes ahead.
Produced FrameCache::produce(std::vector<PIXEL_YC>& pixels) {
    if (!ahead_ && ahead_depth_ > 0 && !ahead_failed_ && source_->decodes_ahead())
        ahead_ = std::make_unique<DecodeAhead>(*source_, next_index_, ahead_depth_, shape_);
    if (ahead_) {
        Produced p = ahead_->take(std::move(pixels));
        if (p.got) {
            pixels.swap(p.pixels);
            return p;
        }
        ahead_.reset();
        if (p.error) {
            ahead_failed_ = true;
            std::rethrow_exception(p.error);
        }
        return p;
    }
    if (pixels.size() != shape_.pixels()) std::vector<PIXEL_YC>(shape_.pixels()).swap(pixels);
    Produced p;
    p.got = next_padded(*source_, next_index_, pixels.data(), shape_);
    if (p.got) {
        p.time = source_->time_of(next_index_);
        p.layout = source_->last_layout();
    } else {
        p.end_notice = source_->end_notice();
    }
    return p;
}

FrameCache::Slot* FrameCache::find(int n) {
    for (Slot& s : slots_)
        if (s.frame == n) return &s;
    return nullptr;
}

// Decodes the source's next frame into the least recently used slot; null at the end.
FrameCache::Slot* FrameCache::decode_next() {
    Slot* victim = &slots_[0];
    for (Slot& s : slots_) {
        if (s.frame < 0) {
            victim = &s;
            break;
        }
        if (s.used < victim->used) victim = &s;
    }
    victim->frame = -1;
    Produced p = produce(victim->pixels);
    if (!p.got) {
        end_known_ = true;
        exact_count_ = next_index_;
        end_notice_ = p.end_notice;
        return nullptr;
    }
    if (next_index_ >= static_cast<int>(times_.size())) times_.resize(static_cast<std::size_t>(next_index_) + 1, kNoTime);
    if (times_[static_cast<std::size_t>(next_index_)] == kNoTime) times_[static_cast<std::size_t>(next_index_)] = p.time;
    victim->frame = next_index_++;
    victim->layout = p.layout;
    victim->used = ++clock_;
    seen_ = std::max(seen_, next_index_);
    ++stats_.frames_decoded;
    return victim;
}

// Far ahead: to the key frame at or before the first frame a filter's window around n
// reads, when the index lists one past the frame decoded next.
void FrameCache::jump_towards(int n) {
    const int wanted = std::max(n - kWindowReach, 0);
    if (source_->key_frame_before(wanted) <= next_index_) return;
    ahead_.reset();
    const int at = source_->seek_to_key(wanted);
    if (at >= 0) {
        next_index_ = at;
        seen_ = std::max(seen_, at);
        ++stats_.jumps;
        return;
    }
    // The data contradicts the index: back to where decoding was, to decode through.
    next_index_ = source_->seek_back(next_index_);
    ++stats_.seeks;
}

// Frame n in the cache, decoding (and going back) as needed; null past the end.
FrameCache::Slot* FrameCache::ensure_slot(int n) {
    if (n < 0) return nullptr;
    if (Slot* s = find(n)) {
        s->used = ++clock_;
        return s;
    }
    if (end_known_ && n >= exact_count_) return nullptr;
    if (n > next_index_ + VideoReader::kMinPipeCache && source_->seekable()) jump_towards(n);
    if (n < next_index_) {
        // The thread's frames ahead are dropped; a pipe can't go back either way.
        if (source_->seekable()) ahead_.reset();
        const int at = source_->seekable() ? source_->seek_back(n) : -1;
        if (at < 0)
            throw HostError(name_ + ": frame " + std::to_string(n) + " is needed again but no longer held (" +
                            std::to_string(slots_.size()) + " frames are kept and a pipe can't go back); raise the cache size");
        ++stats_.seeks;
        next_index_ = at;
    }
    if (progress_ && n - next_index_ > kLongWay) return decode_through(n);
    Slot* s = nullptr;
    while (next_index_ <= n) {
        s = decode_next();
        if (s == nullptr) return nullptr;
    }
    return s;
}

FrameCache::Slot* FrameCache::decode_through(int n) {
    struct Arrived {
        const std::function<void(int, int)>& progress;
        ~Arrived() { progress(-1, 0); }
    } arrived{progress_};
    constexpr int kEvery = 8;
    Slot* s = nullptr;
    for (int step = 0; next_index_ <= n; ++step) {
        if (step % kEvery == 0) progress_(n, next_index_);
        s = decode_next();
        if (s == nullptr) return nullptr;
    }
    return s;
}

const FrameCache::Slot* FrameCache::ensure(int n) { return ensure_slot(n); }

bool FrameCache::has_frame(int n) {
    if (n < 0) return false;
    if (end_known_ && n >= exact_count_) return false;
    if (n < seen_) return true;
    return ensure_slot(n) != nullptr;
}

std::optional<std::int64_t> FrameCache::known_time(int n) const {
    if (n < 0 || static_cast<std::size_t>(n) >= times_.size() || times_[static_cast<std::size_t>(n)] == kNoTime)
        return std::nullopt;
    return times_[static_cast<std::size_t>(n)];
}

void FrameCache::decode_ahead(int frames) {
    ahead_depth_ = std::max(frames, 0);
    if (frames <= 0) ahead_.reset();
}

VideoReader::Stats FrameCache::stats() const {
    VideoReader::Stats s = stats_;
    s.packet_passes = source_->packet_passes();
    s.frames_cached = 0;
    for (const Slot& slot : slots_)
        if (slot.frame >= 0) ++s.frames_cached;
    return s;
}

}  // namespace quenlor::app
