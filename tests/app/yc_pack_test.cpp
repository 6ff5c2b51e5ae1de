// The conversions between PIXEL_YC and code planes: the shift forms give the codes of the
// division forms for every value, and the SIMD form, whole and in row slices on a pool, matches
// its scalar twin in every layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/thread_pool.h"
#include "video/video_io.h"
#include "video/yc_pack.h"

using namespace quenlor::app;

namespace {
// The pool is built on first use and then shared by the packing and unpacking tests that ask for a
// sliced run.
ThreadPool& pool() {
    static ThreadPool p(3);
    return p;
}
}  // namespace

// The check is exhaustive: nine depths times 65536 values, each compared as luma and as chroma.
// Both forms must agree even on values far outside the picture range, so clamping is covered too.
// The counter is an int, because a 16-bit one could never pass 32767 and end the loop.
TEST(YcPack, ShiftFormGivesTheCodesOfTheDivisionForEveryValueAndDepth) {
    for (int depth = 8; depth <= 16; ++depth)
        for (int v = -32768; v <= 32767; ++v) {
            ASSERT_EQ(code_of(v, depth, 16, 219), luma_from_yc(v, depth)) << "luma " << v << " at " << depth << " bits";
            ASSERT_EQ(code_of(v, depth, 128, 224), chroma_from_yc(v, depth)) << "chroma " << v << " at " << depth;
        }
}

// A sum of 2^k values is divided by shifting k places. A bare rounding shift goes wrong on
// negative halves: for sum -3 and k 1, (-3 + 1) >> 1 gives -1, while the rule here asks for -2,
// the mirror of +3 giving 2.
TEST(YcPack, MeanByShiftRoundsHalvesAwayFromZeroLikeTheDivision) {
    for (int k = 0; k <= 4; ++k) {
        const int n = 1 << k;
        // The bounds are the smallest and largest sums that n 16-bit values can reach, for
        // instance -524288 to 524272 when n is 16.
        for (int sum = -32768 * n; sum <= 32767 * n; ++sum) {
            // Integer division truncates towards zero, so the negative branch rounds the magnitude
            // and puts the sign back: -6 over 4 becomes -((6 + 2) / 4) = -2. With n = 1 the added
            // half is zero and the sum comes back unchanged.
            const int expected = sum >= 0 ? (sum + n / 2) / n : -((-sum + n / 2) / n);
            ASSERT_EQ(rounded_mean(sum, k), expected) << sum << " / " << n;
        }
    }
}

TEST(YcPack, SimdFormMatchesItsScalarTwinInEveryLayout) {
    struct Case {
        const char* name;
        PlaneLayout layout;
    };
    // The layout values are shift_x, shift_y, bit depth and mono, so {2, 0, 8, false} has chroma a
    // quarter as wide as luma and equally high, in one-byte samples.
    const Case cases[] = {{"420", {1, 1, 8, false}},    {"422", {1, 0, 8, false}},   {"411", {2, 0, 8, false}},
                          {"444", {0, 0, 8, false}},    {"mono", {0, 0, 8, true}},   {"420p10", {1, 1, 10, false}},
                          {"422p10", {1, 0, 10, false}}, {"444p10", {0, 0, 10, false}}, {"gray10", {0, 0, 10, true}}};
    // The fixed seed gives the same pictures on each run, so a reported difference can be
    // reproduced.
    std::mt19937 rng(12);
    // Widths around the vector lengths, odd heights (chroma rows of one line), 720 x 480.
    const std::pair<int, int> sizes[] = {{720, 480}, {718, 470}, {33, 7}, {17, 5}, {8, 2}, {3, 3}, {1, 1}};
    for (const Case& c : cases)
        for (const auto& size : sizes)
            for (const bool fields : {false, true})
                for (const bool extreme : {false, true}) {
                    const int w = size.first, h = size.second;  // plain names: lambdas below capture them
                    // Five unused pixels end each source row, so code that took the width for the
                    // stride would read from the wrong place after the first row.
                    const int stride = w + 5;
                    std::vector<PIXEL_YC> pic(std::size_t(stride) * h);
                    for (PIXEL_YC& p : pic) {
                        // Ordinary values, or anything a 16-bit value can hold (clamping, sums).
                        auto value = [&](int lo, int hi) {
                            // The remainder is cast to int before the subtraction, since unsigned
                            // arithmetic would wrap instead of going negative. In the ordinary
                            // case hi is excluded: luma runs from -200 to 4299.
                            return std::int16_t(extreme ? int(rng() % 65536) - 32768 : lo + int(rng() % (hi - lo)));
                        };
                        p = PIXEL_YC{value(-200, 4300), value(-2100, 2100), value(-2100, 2100)};
                    }
                    const int bps = c.layout.bit_depth > 8 ? 2 : 1;
                    const int cw = chroma_width(c.layout, w), ch = chroma_height(c.layout, h);
                    // All three buffers begin with the same 0xAA fill, so a byte that one form
                    // writes and another leaves alone normally shows as a difference, including
                    // anything past the luma plane of a mono layout.
                    std::vector<std::uint8_t> simd((std::size_t(w) * h + 2 * std::size_t(cw) * ch) * bps, 0xAA);
                    std::vector<std::uint8_t> twin = simd, sliced = simd;
                    // Describes a buffer as planes packed without gaps: luma, then cb, then cr.
                    // Line sizes are in bytes, unlike the picture's stride in pixels, so 720
                    // ten-bit samples make a line of 1440. Mono leaves the chroma entries as
                    // PlaneRefs initialises them.
                    auto refs = [&](std::vector<std::uint8_t>& buf) {
                        PlaneRefs r;
                        r.data[0] = buf.data();
                        r.linesize[0] = std::ptrdiff_t(w) * bps;
                        if (!c.layout.mono) {
                            r.data[1] = r.data[0] + std::size_t(w) * h * bps;
                            r.data[2] = r.data[1] + std::size_t(cw) * ch * bps;
                            r.linesize[1] = r.linesize[2] = std::ptrdiff_t(cw) * bps;
                        }
                        return r;
                    };
                    yc_to_planes(c.layout, pic.data(), stride, w, h, fields, refs(simd));
                    yc_to_planes_scalar(c.layout, pic.data(), stride, w, h, fields, refs(twin));
                    // The only change from the first call is the pool, so a difference found in
                    // this buffer alone points to the slicing.
                    yc_to_planes(c.layout, pic.data(), stride, w, h, fields, refs(sliced), &pool());
                    for (const auto* form : {&simd, &sliced}) {
                        // The offset equals the buffer size when nothing differs. Otherwise it
                        // tells the plane: an offset below w * h * bps lies in luma.
                        const std::size_t at = std::mismatch(form->begin(), form->end(), twin.begin()).first - form->begin();
                        ASSERT_EQ(at, form->size()) << "first difference at byte " << at << ": " << c.name << " " << w << "x" << h
                                                    << (fields ? " fields" : "") << (extreme ? " extreme" : "")
                                                    << (form == &sliced ? " in slices" : "");
                    }
                }
}

// Codes -> values: every two-byte sample at every depth (those above the depth read as its top
// code), in the SIMD form and its twin, against the division forms.
TEST(YcUnpack, SimdFormGivesTheValueOfEveryCodeAtEveryDepth) {
    const int n = 65536;
    // Three planes of 65536 samples, two bytes each with the low byte first, serve all depths
    // above 8.
    std::vector<std::uint8_t> bytes(3 * 2 * std::size_t(n));
    for (int i = 0; i < n; ++i)
        for (int plane = 0; plane < 3; ++plane) {
            const int code = plane == 2 ? n - 1 - i : i;  // cr backwards: neighbours differ
            bytes[(std::size_t(plane) * n + i) * 2] = std::uint8_t(code & 0xff);
            bytes[(std::size_t(plane) * n + i) * 2 + 1] = std::uint8_t(code >> 8);
        }
    std::vector<PIXEL_YC> simd(n), twin(n);
    for (int depth = 8; depth <= 16; ++depth) {
        const bool wide = depth > 8;
        // Eight-bit samples have only 256 codes, so that depth uses a shorter row and the one-byte
        // planes in narrow. Only the first width pixels of the results are then compared.
        const int width = wide ? n : 256, bps = wide ? 2 : 1;
        std::vector<std::uint8_t> narrow(3 * 256);
        PlaneRefs refs;
        for (int plane = 0; plane < 3; ++plane) {
            if (!wide)
                for (int i = 0; i < 256; ++i) narrow[plane * 256 + i] = std::uint8_t(plane == 2 ? 255 - i : i);
            refs.data[plane] = wide ? bytes.data() + std::size_t(plane) * n * 2 : narrow.data() + plane * 256;
            refs.linesize[plane] = std::ptrdiff_t(width) * bps;
        }
        // Without subsampling and with a single row, pixel i takes sample i of each plane, so the
        // expected value follows from the index alone.
        const PlaneLayout layout{0, 0, depth, false};
        planes_to_yc(layout, refs, width, 1, false, simd.data(), width);
        planes_to_yc_scalar(layout, refs, width, 1, false, twin.data(), width);
        const int top = (1 << depth) - 1;
        for (int i = 0; i < width; ++i) {
            // Samples above the top code are clamped before the division form is asked. At 10 bits
            // top is 1023, so pixel 65000 expects code 1023 in luma and cb, but 65535 - 65000 =
            // 535 in cr.
            const int code = std::min(i, top), back = std::min(width - 1 - i, top);
            ASSERT_EQ(simd[i].y, luma_to_yc(code, depth)) << "luma " << i << " at " << depth << " bits";
            ASSERT_EQ(simd[i].cb, chroma_to_yc(code, depth)) << "chroma " << i << " at " << depth;
            ASSERT_EQ(simd[i].cr, chroma_to_yc(back, depth)) << "chroma " << width - 1 - i << " at " << depth;
            // The SIMD result has just been matched to the division form, so equality here proves
            // the twin as well.
            ASSERT_EQ(twin[i].y, simd[i].y);
            ASSERT_EQ(twin[i].cb, simd[i].cb);
            ASSERT_EQ(twin[i].cr, simd[i].cr);
        }
    }
}

TEST(YcUnpack, SimdFormMatchesItsScalarTwinInEveryLayout) {
    const PlaneLayout layouts[] = {{1, 1, 8, false},  {1, 0, 8, false},  {2, 0, 8, false},  {0, 0, 8, false},
                                   {0, 0, 8, true},   {1, 1, 10, false}, {1, 0, 10, false}, {2, 0, 16, false},
                                   {0, 0, 12, false}, {0, 0, 10, true}};
    std::mt19937 rng(21);
    const std::pair<int, int> sizes[] = {{720, 480}, {718, 470}, {33, 7}, {17, 5}, {9, 2}, {8, 3}, {3, 3}, {1, 1}};
    for (const PlaneLayout& l : layouts)
        for (const auto& [w, h] : sizes)
            for (const bool fields : {false, true}) {
                const int bps = l.bit_depth > 8 ? 2 : 1;
                const int cw = chroma_width(l, w), ch = chroma_height(l, h);
                // Rows padded apart, every byte random: two-byte samples above the depth too.
                const int pad = 3;
                std::vector<std::uint8_t> bytes((std::size_t(w + pad) * h + 2 * std::size_t(cw + pad) * ch) * bps);
                for (std::uint8_t& b : bytes) b = std::uint8_t(rng());
                PlaneRefs refs;
                refs.data[0] = bytes.data();
                // The padding counts in samples and the line size in bytes: a 33-pixel row at 10
                // bits takes (33 + 3) * 2 = 72 bytes. A form that assumed packed rows would drift
                // into the padding.
                refs.linesize[0] = std::ptrdiff_t(w + pad) * bps;
                refs.data[1] = refs.data[0] + std::size_t(w + pad) * h * bps;
                refs.data[2] = refs.data[1] + std::size_t(cw + pad) * ch * bps;
                refs.linesize[1] = refs.linesize[2] = std::ptrdiff_t(cw + pad) * bps;
                const int stride = w + 2;
                // The -1 fill also covers the two spare pixels at the end of each output row. The
                // comparison below runs over the whole stride, so a vector store that spills past
                // the width in one form is caught; its reported x is then w or more.
                std::vector<PIXEL_YC> simd(std::size_t(stride) * h, PIXEL_YC{-1, -1, -1}), twin = simd, sliced = simd;
                planes_to_yc(l, refs, w, h, fields, simd.data(), stride);
                planes_to_yc_scalar(l, refs, w, h, fields, twin.data(), stride);
                planes_to_yc(l, refs, w, h, fields, sliced.data(), stride, &pool());
                for (const auto* form : {&simd, &sliced})
                    for (std::size_t i = 0; i < form->size(); ++i) {
                        const PIXEL_YC& a = (*form)[i];
                        ASSERT_TRUE(a.y == twin[i].y && a.cb == twin[i].cb && a.cr == twin[i].cr)
                            << "pixel " << i % stride << ", " << i / stride << " of " << w << "x" << h << " at "
                            << l.bit_depth << " bits, shifts " << l.shift_x << l.shift_y << (l.mono ? " mono" : "")
                            << (fields ? " fields" : "") << (form == &sliced ? " in slices" : "");
                    }
            }
}
