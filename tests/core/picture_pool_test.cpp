// The pool of padded pictures: a picture given back is handed out again as it was left, and a
// handle may outlive its pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/picture_pool.h"

using namespace quenlor::app;

TEST(PicturePool, PicturesGivenBackAreHandedOutAgain) {
    PicturePool pool(32, 16);
    PictureHandle a = pool.take();
    ASSERT_TRUE(a);
    EXPECT_EQ(a.stride(), 32);
    EXPECT_EQ(a.rows(), 16);
    EXPECT_EQ(a.data()[32 * 16 - 1].y, 0);  // new pictures are zeroed
    a.data()[5].y = 77;
    PIXEL_YC* const first = a.data();
    PictureHandle b = pool.take();
    PIXEL_YC* const second = b.data();
    EXPECT_NE(second, first);
    a.reset();
    EXPECT_FALSE(a);
    PictureHandle c = pool.take();
    EXPECT_EQ(c.data(), first);
    EXPECT_EQ(c.data()[5].y, 77);
    b = std::move(c);  // b's own picture goes back
    EXPECT_EQ(b.data(), first);
    EXPECT_EQ(pool.take().data(), second);
    EXPECT_EQ(pool.made(), 2u);
}

TEST(PicturePool, HandlesGoBackFromOtherThreadsAndMayOutliveThePool) {
    PictureHandle kept;
    {
        PicturePool pool(16, 16);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&pool] {
                for (int i = 0; i < 1000; ++i) {
                    PictureHandle h = pool.take();
                    h.data()[0].y = static_cast<std::int16_t>(i);
                }
            });
        for (std::thread& t : threads) t.join();
        EXPECT_LE(pool.made(), 4u);
        kept = pool.take();
    }
    kept.data()[16 * 16 - 1].cr = 1;  // still its own; freed when the handle goes
}

TEST(ReplicateEdges, PaddingRepeatsTheLastRowThenTheLastColumn) {
    constexpr int kStride = 5, kRows = 4, kW = 3, kH = 2;
    std::vector<PIXEL_YC> p(kStride * kRows, PIXEL_YC{-1, -1, -1});
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) p[y * kStride + x] = PIXEL_YC{std::int16_t(10 * y + x), 0, 0};
    replicate_edges(p.data(), kStride, kRows, kW, kH);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kStride; ++x)
            EXPECT_EQ(p[y * kStride + x].y, 10 * std::min(y, kH - 1) + std::min(x, kW - 1)) << x << "," << y;
}
