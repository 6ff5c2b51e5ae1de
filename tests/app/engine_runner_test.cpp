// The clip engine: a run's pictures are the view's (what the preview shows is what it renders),
// at any thread count, for a part as for the whole clip; a run under a started view leaves the
// view as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/clip_runner.h"
#include "video_test_support.h"

namespace {

using quenlor::engine::Access;
using quenlor::engine::ClipRunner;
// A picture's kW x kH pixels as their values (y, cb, cr), rows packed.
using Picture = std::vector<std::int16_t>;

// The tests render a small generated clip into memory through a ClipRunner and compare pictures
// value for value. The fixture writes the clip to a scratch directory, run() collects what the
// runner hands to its callback, and packed() drops row padding so that pictures with different
// strides compare with ==. View frames pass through the same packing by picture_of(), which lets a
// rendered picture be held against a previewed one directly.
constexpr int kW = 64, kH = 48, kFrames = 14;

struct Written {
    std::vector<Picture> pictures;
    std::vector<std::int64_t> times;
};

class EngineRunner : public ::testing::Test {
protected:
    EngineRunner() {
        quenlor::testing::write_file(path_, quenlor::testing::pattern_y4m("YUV4MPEG2 W64 H48 F25:1 Ip C420jpeg", kW, kH, 1,
                                                                          1, false, 8, kFrames));
    }

    std::unique_ptr<quenlor::app::VideoReader> open(Access access) const {
        return quenlor::engine::open_input(quenlor::testing::input_at(path_), access);
    }

    // Runs frames first .. last of the clip through `runner`.
    Written run(ClipRunner& runner, int first, int last) const {
        // The run gets a reader of its own, so a view already set on the same runner keeps its
        // separate reader.
        Written out;
        const auto reader = open(Access::kInOrder);
        ClipRunner::Part part;
        part.first = first;
        // The part ends after last or at the clip's end, whichever comes first; a clip that ends
        // early then shows as a lower count in the check below. Frames 3 to 8 must give 8 - 3 + 1
        // = 6.
        part.in_part = [&](int r) { return r <= last && reader->has_frame(r); };
        int progressed = 0;
        const int done = runner.run(
            *reader, part,
            [&](const PIXEL_YC* picture, int stride, std::int64_t time, const quenlor::app::FrameLayout&) {
                // The values are copied during the callback, so the result does not depend on how
                // long the runner keeps its buffer.
                out.pictures.push_back(packed(picture, stride));
                out.times.push_back(time);
            },
            [&](int n) { progressed = n; });
        EXPECT_EQ(done, last - first + 1);
        EXPECT_EQ(progressed, done);
        return out;
    }

    static Picture packed(const PIXEL_YC* picture, int stride) {
        // Three values a pixel, 64 * 48 * 3 = 9216 in all; the row copy relies on PIXEL_YC being
        // exactly three 16-bit values. The stride counts pixels, not bytes.
        Picture p(std::size_t(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            std::memcpy(p.data() + std::size_t(y) * kW * 3, picture + std::size_t(y) * stride, sizeof(PIXEL_YC) * kW);
        return p;
    }
    static Picture picture_of(const ClipRunner::Filtered& f) { return packed(f.picture, f.stride); }

    // Must stay declared before path_, whose initialiser calls it.
    quenlor::testing::ScratchDir dir_;
    std::string path_ = dir_.file("clip.y4m");
};

TEST_F(EngineRunner, ARunGivesTheViewsPicturesAtAnyThreadCountForAPartAsForTheWhole) {
    ClipRunner one(QUENLOR_PLUGIN_PATH);
    const Written whole = run(one, 0, kFrames - 1);
    ASSERT_EQ(whole.pictures.size(), std::size_t(kFrames));
    EXPECT_EQ(whole.times[5] - whole.times[4], whole.times[1] - whole.times[0]) << "times count from the part's start";
    EXPECT_EQ(whole.times[0], 0);

    ClipRunner three(QUENLOR_PLUGIN_PATH);
    three.set_threads(3);
    const Written part = run(three, 3, 8);
    ASSERT_EQ(part.pictures.size(), 6u);
    EXPECT_EQ(part.times[0], 0);
    // Picture i of the part is frame 3 + i of the clip, so its first picture is compared with
    // whole.pictures[3].
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(part.pictures[i] == whole.pictures[3 + i]) << "frame " << 3 + i;

    ClipRunner view(QUENLOR_PLUGIN_PATH);
    const auto reader = open(Access::kAnyFrame);
    quenlor::app::VideoReader* r = reader.get();
    view.set_view(r, [r](int n) { return r->has_frame(n); });
    view.start_view();
    // Out of order, as the preview asks.
    for (const int n : {7, 0, 13, 12, 3})
        EXPECT_TRUE(picture_of(view.view_frame(n)) == whole.pictures[std::size_t(n)]) << "frame " << n;
}

TEST_F(EngineRunner, ARunUnderTheViewLeavesTheViewAsItWas) {
    ClipRunner runner(QUENLOR_PLUGIN_PATH);
    runner.set_threads(2);
    const auto reader = open(Access::kAnyFrame);
    quenlor::app::VideoReader* r = reader.get();
    runner.set_view(r, [r](int n) { return r->has_frame(n); });
    runner.start_view();
    // A packed copy, which the run that follows cannot alter.
    const Picture before = picture_of(runner.view_frame(5));
    const Written rendered = run(runner, 0, kFrames - 1);
    EXPECT_TRUE(rendered.pictures[5] == before);
    runner.restore_view();
    EXPECT_TRUE(picture_of(runner.view_frame(5)) == before);
    EXPECT_TRUE(runner.view_started()) << "the run left the plug-in initialised for the view";
}

}  // namespace
