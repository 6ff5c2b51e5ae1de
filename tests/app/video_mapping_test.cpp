// YUV code values <-> PIXEL_YC: every code survives the round trip, the nominal ranges land on
// 0..4096 and -2048..2048, and chroma is resampled within a field for interlaced 4:2:0.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "video/video_io.h"
#include "video/yc_convert.h"

using namespace quenlor::app;

// Pins down the conversion between integer YUV codes and the fixed-point scale of PIXEL_YC, first
// for single values, then for whole pictures. The single-value tests fix scale, rounding and
// clamping; several picture tests then use the same functions to work out what planes_to_yc and
// yc_to_planes should give. Planes owns the sample buffers and lends pointers to them through
// refs(), so it has to outlive the calls that use them. A round trip needs the same layout and
// field flag in both directions, or 4:2:0 chroma rows land elsewhere.
TEST(VideoMapping, NominalRangesLandOnTheFilterScale) {
    EXPECT_EQ(luma_to_yc(16, 8), 0);
    EXPECT_EQ(luma_to_yc(235, 8), 4096);
    EXPECT_EQ(chroma_to_yc(16, 8), -2048);
    EXPECT_EQ(chroma_to_yc(128, 8), 0);
    EXPECT_EQ(chroma_to_yc(240, 8), 2048);
    // The 10-bit ends are the 8-bit ones times four (16 to 64, 235 to 940, 240 to 960), so both
    // depths share one scale.
    EXPECT_EQ(luma_to_yc(64, 10), 0);
    EXPECT_EQ(luma_to_yc(940, 10), 4096);
    EXPECT_EQ(chroma_to_yc(64, 10), -2048);
    EXPECT_EQ(chroma_to_yc(512, 10), 0);
    EXPECT_EQ(chroma_to_yc(960, 10), 2048);
    // Rounded, not truncated: (17 - 16) * 4096 / 219 = 18.70.
    EXPECT_EQ(luma_to_yc(17, 8), 19);
    // Rounding down would give -19, so this holds negative values to the nearest step.
    EXPECT_EQ(chroma_to_yc(127, 8), -18);  // -18.29
}

TEST(VideoMapping, EveryCodeValueSurvivesTheRoundTrip) {
    for (const int depth : {8, 10}) {
        // Starts below anything the loop can produce; the lowest result is chroma code 0, about
        // -2341.
        int previous_luma = -100000, previous_chroma = -100000;
        for (int code = 0; code < (1 << depth); ++code) {
            const int l = luma_to_yc(code, depth), c = chroma_to_yc(code, depth);
            // Codes outside the nominal range count too: 8-bit luma code 0 becomes -299 and has to
            // come back as 0.
            ASSERT_EQ(luma_from_yc(l, depth), code) << "luma code " << code << " at " << depth << " bits";
            ASSERT_EQ(chroma_from_yc(c, depth), code) << "chroma code " << code << " at " << depth << " bits";
            ASSERT_GT(l, previous_luma);
            ASSERT_GT(c, previous_chroma);
            previous_luma = l;
            previous_chroma = c;
        }
    }
}

TEST(VideoMapping, FilterValuesOutsideTheCodeRangeClamp) {
    // The clamp is to the full code range, 0 to 255 at 8 bits, and not to the nominal 16 to 235.
    EXPECT_EQ(luma_from_yc(-32768, 8), 0);
    EXPECT_EQ(luma_from_yc(32767, 8), 255);
    EXPECT_EQ(chroma_from_yc(-32768, 10), 0);
    EXPECT_EQ(chroma_from_yc(32767, 10), 1023);
    // Between two codes the nearer one wins.
    EXPECT_EQ(luma_from_yc(9, 8), 16);
    // One 8-bit luma step is 18.70 wide, so the halfway point is 9.35: 9 falls back to 16 and 10
    // goes up to 17.
    EXPECT_EQ(luma_from_yc(10, 8), 17);
}

namespace {

struct Planes {
    PlaneLayout layout;
    int w, h, bps;
    std::vector<std::uint8_t> y, cb, cr;

    Planes(PlaneLayout l, int w_, int h_) : layout(l), w(w_), h(h_), bps(l.bit_depth > 8 ? 2 : 1) {
        y.assign(std::size_t(w) * h * bps, 0);
        const std::size_t c = std::size_t(chroma_width(l, w)) * chroma_height(l, h) * bps;
        cb.assign(c, 0);
        cr.assign(c, 0);
    }
    // The pointers stay valid only while this object lives and its vectors keep their size.
    PlaneRefs refs() {
        PlaneRefs r;
        r.data[0] = y.data();
        r.data[1] = cb.data();
        r.data[2] = cr.data();
        // Line sizes count bytes, not samples: a 10-bit row of 13 samples is 26 bytes.
        r.linesize[0] = std::ptrdiff_t(w) * bps;
        r.linesize[1] = r.linesize[2] = std::ptrdiff_t(chroma_width(layout, w)) * bps;
        return r;
    }
    void fill_random(std::uint32_t seed) {
        std::mt19937 rng(seed);
        for (auto* plane : {&y, &cb, &cr})
            for (std::size_t i = 0; i < plane->size(); i += bps) {
                // Kept within the bit depth, since a larger sample would read as the top code and
                // not survive a round trip.
                const int v = int(rng() % (1u << layout.bit_depth));
                (*plane)[i] = std::uint8_t(v & 0xff);
                // Two-byte samples are stored low byte first; chroma_at puts them together in the
                // same order.
                if (bps == 2) (*plane)[i + 1] = std::uint8_t(v >> 8);
            }
    }
    int chroma_at(const std::vector<std::uint8_t>& plane, int cx, int cy) const {
        // cx and cy count chroma samples, not pixels. In 4:1:1 at width 8 a row has two samples,
        // so (1, 1) is sample 3.
        const std::size_t i = (std::size_t(cy) * chroma_width(layout, w) + cx) * bps;
        return bps == 1 ? plane[i] : plane[i] | (plane[i + 1] << 8);
    }
};

}  // namespace

// Exact equality is possible because reading copies a chroma sample to the pixels it covers, and
// averaging equal copies gives the sample back.
TEST(VideoMapping, PlanesSurviveTheRoundTripInEveryLayout) {
    struct Case {
        const char* name;
        PlaneLayout layout;
        bool fields;
    };
    const Case cases[] = {
        {"420", {1, 1, 8, false}, false},   {"420 fields", {1, 1, 8, false}, true}, {"422", {1, 0, 8, false}, false},
        {"411", {2, 0, 8, false}, true},    {"444", {0, 0, 8, false}, false},      {"420p10", {1, 1, 10, false}, true},
        {"422p10", {1, 0, 10, false}, false}, {"mono", {0, 0, 8, true}, false},
    };
    // Odd sizes: the last chroma sample covers fewer pixels.
    for (const Case& c : cases)
        for (const auto& [w, h] : {std::pair{16, 8}, std::pair{13, 7}, std::pair{7, 10}}) {
            Planes in(c.layout, w, h), out(c.layout, w, h);
            in.fill_random(w * 31 + h);
            // Three spare pixels per row make the stride differ from the width, so a mix-up of the
            // two shows.
            std::vector<PIXEL_YC> pic(std::size_t(w + 3) * h);
            planes_to_yc(c.layout, in.refs(), w, h, c.fields, pic.data(), w + 3);
            yc_to_planes(c.layout, pic.data(), w + 3, w, h, c.fields, out.refs());
            EXPECT_EQ(in.y, out.y) << c.name << " " << w << "x" << h;
            // A mono picture carries luma only, so the random chroma put in is not expected back.
            if (!c.layout.mono) {
                EXPECT_EQ(in.cb, out.cb) << c.name << " " << w << "x" << h;
                EXPECT_EQ(in.cr, out.cr) << c.name << " " << w << "x" << h;
            }
        }
}

TEST(VideoMapping, Interlaced420ChromaBelongsToItsField) {
    const PlaneLayout l{1, 1, 8, false};
    const int w = 4, h = 8;
    Planes p(l, w, h);
    for (int cy = 0; cy < 4; ++cy)
        for (int cx = 0; cx < 2; ++cx) p.cb[cy * 2 + cx] = std::uint8_t(100 + 10 * cy + cx);
    std::vector<PIXEL_YC> pic(std::size_t(w) * h);
    // Chroma rows 0, 2 are the top field's, 1, 3 the bottom field's.
    const int field_rows[h] = {0, 1, 0, 1, 2, 3, 2, 3};
    // As a frame, luma row y takes chroma row y / 2. Per field, rows go in groups of four: row 5
    // is in the bottom field and takes chroma row 3, not 2.
    const int frame_rows[h] = {0, 0, 1, 1, 2, 2, 3, 3};
    for (const bool fields : {true, false}) {
        planes_to_yc(l, p.refs(), w, h, fields, pic.data(), w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int row = fields ? field_rows[y] : frame_rows[y];
                // For pixel (3, 2) the expected code is 101 per field (row 0) and 111 per frame
                // (row 1).
                ASSERT_EQ(pic[y * w + x].cb, chroma_to_yc(100 + 10 * row + x / 2, 8)) << "fields " << fields << " y " << y;
            }
    }

    // Downsampling: top-field rows carry one value, bottom-field rows another. Per field they
    // stay apart; taken as a frame they blend.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pic[y * w + x] = PIXEL_YC{0, std::int16_t(y % 2 ? 1000 : -1000), 0};
    Planes fields(l, w, h), frame(l, w, h);
    yc_to_planes(l, pic.data(), w, w, h, true, fields.refs());
    yc_to_planes(l, pic.data(), w, w, h, false, frame.refs());
    for (int cy = 0; cy < 4; ++cy)
        for (int cx = 0; cx < 2; ++cx) {
            EXPECT_EQ(fields.chroma_at(fields.cb, cx, cy), chroma_from_yc(cy % 2 ? 1000 : -1000, 8)) << cy;
            // Each frame-wise sample averages two pixels at -1000 and two at 1000, which is 0, the
            // neutral code 128.
            EXPECT_EQ(frame.chroma_at(frame.cb, cx, cy), 128) << cy;
        }
}

TEST(VideoMapping, DownsamplingAveragesThePixelsThatShareASample) {
    // 4:1:1: four pixels of a row share one sample; 4:2:0: a 2 x 2 block.
    const int w = 8, h = 2;
    std::vector<PIXEL_YC> pic(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pic[y * w + x] = PIXEL_YC{0, std::int16_t(x * 100 + y * 37), std::int16_t(-x * 50)};
    Planes p411({2, 0, 8, false}, w, h), p420({1, 1, 8, false}, w, h);
    yc_to_planes(p411.layout, pic.data(), w, w, h, false, p411.refs());
    yc_to_planes(p420.layout, pic.data(), w, w, h, false, p420.refs());
    // Sample 1 of row 1 covers x = 4 to 7: a mean of 550 plus 37 for the row, so 587.
    EXPECT_EQ(p411.chroma_at(p411.cb, 1, 1), chroma_from_yc((400 + 500 + 600 + 700) / 4 + 37, 8));
    EXPECT_EQ(p411.chroma_at(p411.cr, 1, 0), chroma_from_yc(-275, 8));
    // The block is x = 4 and 5 in both rows: the sum is 1874, and adding 2 before dividing by 4
    // rounds 468.5 up to 469.
    EXPECT_EQ(p420.chroma_at(p420.cb, 2, 0), chroma_from_yc((400 + 500 + 437 + 537 + 2) / 4, 8));
}

TEST(VideoMapping, SamplesAboveTheBitDepthReadAsTheTopCode) {
    // A 10-bit stream may carry any 16-bit value; past 1023 it reads as 1023, in luma and chroma.
    for (const int depth : {9, 10, 12})
        for (const int raw : {1 << depth, 0xffff}) {
            const PlaneLayout l{1, 1, depth, false};
            Planes p(l, 2, 2);
            for (auto* plane : {&p.y, &p.cb, &p.cr})
                for (std::size_t i = 0; i < plane->size(); i += 2) {
                    (*plane)[i] = std::uint8_t(raw & 0xff);
                    (*plane)[i + 1] = std::uint8_t(raw >> 8);
                }
            std::vector<PIXEL_YC> pic(4);
            planes_to_yc(l, p.refs(), 2, 2, false, pic.data(), 2);
            // For raw 1024 at 10 bits this is 1023; keeping just the low ten bits would give 0
            // instead.
            const int top = (1 << depth) - 1;
            for (const PIXEL_YC& px : pic) {
                EXPECT_EQ(px.y, luma_to_yc(top, depth)) << depth << " bits, sample " << raw;
                EXPECT_EQ(px.cb, chroma_to_yc(top, depth)) << depth << " bits, sample " << raw;
                EXPECT_EQ(px.cr, chroma_to_yc(top, depth)) << depth << " bits, sample " << raw;
            }
        }
}
