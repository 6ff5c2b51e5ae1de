// The frame cache and the decode-ahead thread over a scripted frame source: frames arrive in
// order with their own times and layouts, an error reaches the frame it belongs to and no other,
// the least recently used frame is the one replaced, and a jump by the index that the data
// contradicts falls back to decoding through; a long way decoded through is told as it goes.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>

#include "core/host_error.h"
#include "core/thread_pool.h"
#include "video/decode_ahead.h"
#include "video/frame_cache.h"

using namespace quenlor::app;

namespace {

constexpr int kW = 4, kH = 2;

// Frame n's pixels all hold n; its time is 10 n; its layout's tag names it.
class ScriptedSource : public FrameSource {
public:
    explicit ScriptedSource(int frames) : frames_(frames) {}

    std::set<int> fail_once;  // frames whose first decoding throws
    bool can_seek = true;
    int key_every = 0;         // an index with a key frame every this many frames; 0: none
    bool index_lies = false;   // seek_to_key fails, as when the data contradicts the index
    std::atomic<int> decoded{0};
    int seek_backs = 0;
    int hold_at = -1;                 // next() of this frame waits until released
    std::atomic<bool> released{false};
    std::atomic<bool> pooled[8] = {};  // whether next() of frames 0..7 had the pool to convert on

    bool next(int index, PIXEL_YC* dst, int stride) override {
        EXPECT_EQ(index, pos_) << "frames asked for out of order";
        if (pos_ >= frames_) return false;
        if (fail_once.erase(pos_) > 0) throw HostError("scripted: " + frame_text(pos_) + " is corrupt");
        while (pos_ == hold_at && !released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (pos_ < 8) pooled[pos_] = thread_pool() != nullptr;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) dst[y * stride + x] = PIXEL_YC{static_cast<std::int16_t>(pos_), 0, 0};
        last_ = pos_++;
        ++decoded;
        return true;
    }
    std::int64_t time_of(int index) const override { return 10 * index; }
    std::optional<FrameLayout> last_layout() const override {
        FrameLayout l;
        l.y4m_tag = std::to_string(last_);
        return l;
    }
    std::string end_notice() const override { return "scripted end"; }
    int seek_back(int index) override {
        if (!can_seek) return -1;
        ++seek_backs;
        pos_ = key_every > 0 ? index / key_every * key_every : 0;
        return pos_;
    }
    bool seekable() const override { return can_seek; }
    int key_frame_before(int index) override { return key_every > 0 ? index / key_every * key_every : -1; }
    int seek_to_key(int index) override {
        if (index_lies) {
            pos_ = -1;  // the position is lost
            return -1;
        }
        pos_ = key_frame_before(index);
        return pos_;
    }

private:
    int frames_, pos_ = 0, last_ = -1;
};

FrameCache cache_over(std::unique_ptr<ScriptedSource> source, int capacity) {
    return FrameCache(std::move(source), "scripted", kW, kH, capacity);
}

// Which frame a slot holds, by its pixels.
int held(const FrameCache::Slot* s) { return s == nullptr ? -1 : s->pixels[0].y; }

}  // namespace

TEST(DecodeAhead, DeliversFramesInOrderThenTheErrorOrTheEndWhereItBelongs) {
    struct Case {
        int frames, fail_at;  // fail_at -1: none
    };
    for (const Case c : {Case{5, -1}, Case{6, 3}, Case{4, 0}}) {
        ScriptedSource source(c.frames);
        if (c.fail_at >= 0) source.fail_once.insert(c.fail_at);
        DecodeAhead ahead(source, 0, 2, PictureShape{kW, kH, kW, kH});
        const int good = c.fail_at >= 0 ? c.fail_at : c.frames;
        for (int n = 0; n < good; ++n) {
            Produced p = ahead.take({});
            ASSERT_TRUE(p.got) << "frame " << n;
            EXPECT_EQ(p.pixels[0].y, n);
            EXPECT_EQ(p.time, 10 * n);
            ASSERT_TRUE(p.layout);
            EXPECT_EQ(p.layout->y4m_tag, std::to_string(n)) << "a layout travelled with another frame";
        }
        Produced last = ahead.take({});
        EXPECT_FALSE(last.got);
        if (c.fail_at >= 0) {
            ASSERT_TRUE(last.error);
            try {
                std::rethrow_exception(last.error);
            } catch (const HostError& e) {
                EXPECT_NE(std::string(e.what()).find(frame_text(c.fail_at)), std::string::npos) << e.what();
            }
        } else {
            EXPECT_FALSE(last.error);
            EXPECT_EQ(last.end_notice, "scripted end");
        }
    }
}

TEST(DecodeAhead, StaysWithinItsDepth) {
    ScriptedSource source(100);
    DecodeAhead ahead(source, 0, 3, PictureShape{kW, kH, kW, kH});
    EXPECT_EQ(ahead.take({}).pixels[0].y, 0);
    // The thread may hold three frames ready and decode none beyond.
    for (int i = 0; i < 5000 && source.decoded < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(source.decoded.load(), 4);
}

// Frames decoded ahead take the pool's threads only while the caller waits for one (the filter's
// threads are idle then); frames decoded on the caller's own thread always do.
TEST(DecodeAhead, ConvertsOnThePoolOnlyWhileTheCallerWaits) {
    ThreadPool pool(2);
    ScriptedSource source(8);
    source.set_thread_pool(&pool);
    source.hold_at = 3;
    {
        DecodeAhead ahead(source, 0, 2, PictureShape{kW, kH, kW, kH});
        const auto decoded = [&](int n) {
            for (int i = 0; i < 5000 && source.decoded < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        decoded(2);
        EXPECT_EQ(ahead.take({}).pixels[0].y, 0);
        decoded(3);
        EXPECT_EQ(ahead.take({}).pixels[0].y, 1);
        EXPECT_EQ(ahead.take({}).pixels[0].y, 2);
        // Frame 3 is held until the caller is surely waiting for it.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            source.released = true;
        });
        EXPECT_EQ(ahead.take({}).pixels[0].y, 3);
        release.join();
    }
    for (int n = 0; n < 3; ++n) EXPECT_FALSE(source.pooled[n]) << n;
    EXPECT_TRUE(source.pooled[3]);
    // Without the thread: on the caller's own.
    ScriptedSource own(1);
    own.set_thread_pool(&pool);
    PIXEL_YC picture[kW * kH];
    own.next(0, picture, kW);
    EXPECT_TRUE(own.pooled[0]);
}

TEST(FrameCache, AnErrorAheadReachesOnlyItsFrameAndDecodingGoesOn) {
    for (const int depth : {0, 4}) {
        auto source = std::make_unique<ScriptedSource>(10);
        source->fail_once.insert(5);
        FrameCache cache = cache_over(std::move(source), 12);
        cache.decode_ahead(depth);
        for (int n = 0; n < 5; ++n) EXPECT_EQ(held(cache.ensure(n)), n) << "depth " << depth;
        EXPECT_THROW(cache.ensure(5), HostError) << "depth " << depth;
        // The same frame asked for again is decoded again (on the caller's thread from then on).
        EXPECT_EQ(held(cache.ensure(5)), 5);
        EXPECT_EQ(held(cache.ensure(9)), 9);
        EXPECT_FALSE(cache.has_frame(10));
        EXPECT_TRUE(cache.end_known());
        EXPECT_EQ(cache.exact_count(), 10);
        EXPECT_EQ(cache.end_notice(), "scripted end");
        EXPECT_EQ(cache.known_time(7), 70);
    }
}

TEST(FrameCache, ReplacesTheLeastRecentlyUsedFrame) {
    auto owned = std::make_unique<ScriptedSource>(20);
    ScriptedSource& source = *owned;
    FrameCache cache = cache_over(std::move(owned), 3);
    for (int n = 0; n < 3; ++n) cache.ensure(n);
    cache.ensure(0);  // 1 is now the oldest use
    cache.ensure(3);
    const int before = source.decoded;
    EXPECT_EQ(held(cache.ensure(0)), 0);
    EXPECT_EQ(held(cache.ensure(2)), 2);
    EXPECT_EQ(source.decoded, before) << "a frame used lately was replaced";
    EXPECT_EQ(source.seek_backs, 0);
    EXPECT_EQ(held(cache.ensure(1)), 1);  // replaced: decoded again from the start
    EXPECT_EQ(source.seek_backs, 1);
    EXPECT_EQ(cache.stats().seeks, 1);
    EXPECT_EQ(cache.stats().frames_cached, 3);
}

TEST(FrameCache, APipeSaysWhichFrameItNoLongerHolds) {
    auto source = std::make_unique<ScriptedSource>(20);
    source->can_seek = false;
    FrameCache cache = cache_over(std::move(source), 3);
    for (int n = 0; n < 6; ++n) cache.ensure(n);
    try {
        cache.ensure(1);
        FAIL() << "a frame a pipe no longer holds was served";
    } catch (const HostError& e) {
        EXPECT_NE(std::string(e.what()).find("scripted: frame 1 is needed again but no longer held"), std::string::npos)
            << e.what();
    }
}

TEST(FrameCache, JumpsByTheIndexAndDecodesThroughWhereTheDataContradictsIt) {
    for (const bool lies : {false, true}) {
        auto owned = std::make_unique<ScriptedSource>(100);
        ScriptedSource& source = *owned;
        source.key_every = 10;
        source.index_lies = lies;
        FrameCache cache = cache_over(std::move(owned), 12);
        cache.decode_ahead(4);
        EXPECT_EQ(held(cache.ensure(0)), 0);
        EXPECT_EQ(held(cache.ensure(57)), 57) << "lies " << lies;
        EXPECT_EQ(cache.stats().jumps, lies ? 0 : 1);
        EXPECT_EQ(held(cache.ensure(58)), 58);
        if (lies) {
            EXPECT_EQ(cache.known_time(30), 300);
        } else {
            // The window's first frame is 57 - 5 = 52, whose key frame is 50; the thread may
            // have run ahead by its depth before the jump and after it.
            EXPECT_LE(source.decoded, 1 + 4 + 9 + 4);
            EXPECT_FALSE(cache.known_time(30)) << "a frame jumped over has a time";
        }
    }
}

TEST(FrameCache, TellsALongWayDecodedThroughAsItGoes) {
    for (const bool fails : {false, true}) {
        auto source = std::make_unique<ScriptedSource>(200);
        if (fails) source->fail_once.insert(60);
        FrameCache cache = cache_over(std::move(source), 12);
        std::vector<std::pair<int, int>> told;
        cache.watch_decoding([&told](int frame, int at) { told.emplace_back(frame, at); });
        cache.ensure(FrameCache::kLongWay);  // not far enough to be told
        EXPECT_TRUE(told.empty());
        if (fails) {
            EXPECT_THROW(cache.ensure(150), HostError);
        } else {
            EXPECT_EQ(held(cache.ensure(150)), 150);
        }
        ASSERT_GE(told.size(), 3u);
        EXPECT_EQ(told.front(), std::make_pair(150, FrameCache::kLongWay + 1));
        EXPECT_EQ(told.back(), std::make_pair(-1, 0)) << "the end of the way is told, also when it fails";
        for (std::size_t i = 1; i + 1 < told.size(); ++i) {
            EXPECT_EQ(told[i].first, 150);
            EXPECT_GT(told[i].second, told[i - 1].second);
        }
        EXPECT_LE(told[told.size() - 2].second, fails ? 60 : 150);
    }
}
