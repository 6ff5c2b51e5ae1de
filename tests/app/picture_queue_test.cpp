// The encoding thread's queue: pictures reach the write function whole and in order, and a
// write that fails stops the queue and reaches the caller.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <stdexcept>
#include <vector>

#include "video/picture_queue.h"

using namespace quenlor::app;

namespace {

constexpr int kW = 5, kH = 3, kStride = 7;

std::vector<PIXEL_YC> picture(int n) {
    std::vector<PIXEL_YC> p(std::size_t(kStride) * kH);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = PIXEL_YC{std::int16_t(n), std::int16_t(i), std::int16_t(-n)};
    return p;
}

}  // namespace

TEST(PictureQueue, WritesEveryPictureWholeAndInOrder) {
    std::vector<int> seen;
    PictureQueue queue(kW, kH, [&](const PIXEL_YC* p, int stride, std::int64_t time, const FrameLayout& layout) {
        ASSERT_EQ(stride, kW);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) ASSERT_EQ(p[y * stride + x].cb, y * kStride + x);
        EXPECT_EQ(time, 100 * p[0].y);
        EXPECT_EQ(layout.y4m_tag, p[0].y % 2 ? "p" : "tii");
        seen.push_back(p[0].y);
    });
    std::vector<int> expected;
    for (int n = 0; n < 40; ++n) {
        FrameLayout layout;
        layout.y4m_tag = n % 2 ? "p" : "tii";
        queue.push(picture(n).data(), kStride, 100 * n, layout);
        expected.push_back(n);
    }
    queue.finish();
    EXPECT_EQ(seen, expected);
}

// Pictures by handle are written where they are, between copied ones in the order they came, and
// go back to their pool once written: a long run needs no more of them than the queue holds.
TEST(PictureQueue, PicturesByHandleAreWrittenInPlaceAndGivenBack) {
    constexpr int kSlots = 3;
    PicturePool pool(kStride, kH + 1);
    std::vector<int> seen;
    std::vector<const PIXEL_YC*> handed, written;
    PictureQueue queue(
        kW, kH,
        [&](const PIXEL_YC* p, int stride, std::int64_t time, const FrameLayout&) {
            const bool by_handle = time % 3 != 0;
            ASSERT_EQ(stride, by_handle ? kStride : kW);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) ASSERT_EQ(p[y * stride + x].cb, y * kStride + x);
            if (by_handle) written.push_back(p);
            seen.push_back(p[0].y);
        },
        kSlots);
    std::vector<int> expected;
    for (int n = 0; n < 40; ++n) {
        const std::vector<PIXEL_YC> own = picture(n);
        if (n % 3 == 0) {
            queue.push(own.data(), kStride, n, FrameLayout{});
        } else {
            PictureHandle h = pool.take();
            std::copy(own.begin(), own.end(), h.data());
            handed.push_back(h.data());
            queue.push(std::move(h), n, FrameLayout{});
        }
        expected.push_back(n);
    }
    queue.finish();
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(written, handed);
    EXPECT_LE(pool.made(), std::size_t(kSlots + 1));
}

// The hook hears when a push has to wait for the writing, and when it may go on.
TEST(PictureQueue, TheWaitHookTellsWhenThePusherWaits) {
    std::atomic<bool> waiting{false};
    std::vector<bool> told;
    PictureQueue queue(
        kW, kH,
        [&](const PIXEL_YC*, int, std::int64_t time, const FrameLayout&) {
            // The first write lasts until the second push waits for its slot.
            while (time == 0 && !waiting) std::this_thread::yield();
        },
        1);
    queue.set_wait_hook([&](bool w) {
        told.push_back(w);
        waiting = w;
    });
    queue.push(picture(0).data(), kStride, 0, FrameLayout{});
    queue.push(picture(1).data(), kStride, 1, FrameLayout{});
    queue.finish();
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST(PictureQueue, AFailedWriteReachesTheCallerAndStopsTheQueue) {
    int writes = 0;
    PictureQueue queue(kW, kH, [&](const PIXEL_YC* p, int, std::int64_t, const FrameLayout&) {
        ++writes;
        if (p[0].y == 2) throw std::runtime_error("disk full");
    });
    bool thrown = false;
    try {
        for (int n = 0; n < 40; ++n) queue.push(picture(n).data(), kStride, n, FrameLayout{});
        queue.finish();
    } catch (const std::runtime_error& e) {
        thrown = true;
        EXPECT_STREQ(e.what(), "disk full");
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(writes, 3);
}

// The signals that stop a run reach the thread that holds them off around its last steps, never
// the queue's: the queue's thread blocks them, and the caller's mask is as it was.
TEST(PictureQueue, TheThreadLeavesStopSignalsToItsCaller) {
    sigset_t before, inside, after;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    {
        PictureQueue queue(kW, kH, [&](const PIXEL_YC*, int, std::int64_t, const FrameLayout&) {
            pthread_sigmask(SIG_SETMASK, nullptr, &inside);
        });
        queue.push(picture(0).data(), kStride, 0, FrameLayout{});
        queue.finish();
    }
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_TRUE(sigismember(&inside, s)) << s;
        EXPECT_EQ(sigismember(&after, s), sigismember(&before, s)) << s;
    }
}
