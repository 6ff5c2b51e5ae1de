// Analysis of one frame: the band split's forms, field gathering, the layout of the
// coefficient plane and its transforms, in every form of both kernel sets.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "pipeline/frame_driver.h"
#include "pipeline/kernels.h"
#include "support/kernel_check.h"
#include "wavelet/analysis.h"

namespace {

using namespace quenlor;

using quenlor::testing::check_forms;
using quenlor::testing::first_difference;
using quenlor::testing::for_each_table;
using quenlor::testing::is_sentinel;
using quenlor::testing::sentinel;
using Floats = quenlor::testing::GuardedBuffer<float>;
constexpr auto kExact = Floats::kExact;

// Any ch other than 0 or 1 reads cr, so callers loop ch from 0 to 2.
std::int16_t channel(const PIXEL_YC& p, int ch) { return ch == 0 ? p.y : (ch == 1 ? p.cb : p.cr); }

// A host picture whose allocation ends at its last pixel, so that any read past it is caught
// under AddressSanitizer.
struct Picture {
    // The last row stops at its w-th pixel: a 32x16 picture with stride 48 holds 15 * 48 + 32 =
    // 752 pixels. Where the stride exceeds w, the gap after each earlier row starts out as guard
    // pattern. h must be at least 1.
    Picture(int w_, int h_, int stride_)
        : w(w_), h(h_), stride(stride_), pix(std::size_t(h - 1) * stride + w, sentinel<PIXEL_YC>()) {}
    PIXEL_YC& at(int r, int c) { return pix[std::size_t(r) * stride + c]; }
    // These stay declared before pix, because its initialiser reads the members w, h and stride,
    // and members are initialised in declaration order.
    int w, h, stride;
    std::vector<PIXEL_YC> pix;
};

// FullRange draws from the whole int16 range with extra weight on its critical values. Video keeps
// luma within 0 to 4096 and chroma within -2048 to 2048.
enum class Values { FullRange, Video };

std::int16_t draw(std::mt19937& rng, Values kind, int ch) {
    // These lie at the ends of int16 and around 8192 and 16384 in both signs, where a sum of four
    // or of two equal values just fits or just leaves int16: 4 * 8191 = 32764, but 4 * 8192 =
    // 32768.
    static const std::int16_t extremes[] = {-32768, -32767, -32766, -16385, -16384, -8193, -8192, -1,   0,
                                            1,      8191,   8192,   16383,  16384,  32765, 32766, 32767};
    if (kind == Values::Video) {
        return static_cast<std::int16_t>(ch == 0 ? std::uniform_int_distribution<int>(0, 4096)(rng)
                                                 : std::uniform_int_distribution<int>(-2048, 2048)(rng));
    }
    // About a quarter of the draws come from the table, since uniform draws would seldom hit these
    // values. The number of generator steps varies per value, so changing the order of draws
    // changes all that follow.
    if (rng() % 4 == 0) return extremes[rng() % std::size(extremes)];
    return static_cast<std::int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(rng));
}

// Fills the w0 x h0 corner and pads it to w x h as the frame driver does.
void fill_random(Picture& p, int w0, int h0, Values kind, std::uint32_t seed) {
    // The generator is made afresh from the seed, so one seed gives the same picture for each form
    // within a run.
    std::mt19937 rng = quenlor::testing::test_rng(seed);
    // A braced list is evaluated left to right, which fixes the draw order as y, cb, cr. Plain
    // function arguments would not guarantee that.
    for (int r = 0; r < h0; ++r)
        for (int c = 0; c < w0; ++c) p.at(r, c) = {draw(rng, kind, 0), draw(rng, kind, 1), draw(rng, kind, 2)};
    pad_picture(p.pix.data(), p.stride, w0, h0, p.w, p.h);
}

// The slot images and LineBuffers a band split writes, filled with a guard pattern.
struct Bands {
    // Both images have their full size whatever the picture's, and their rows are kImageStride
    // apart, not the picture's stride. L and R index them accordingly.
    std::vector<PIXEL_YC> low = std::vector<PIXEL_YC>(kImageRows * kImageStride, sentinel<PIXEL_YC>());
    std::vector<PIXEL_YC> res = std::vector<PIXEL_YC>(kImageRows * kImageStride, sentinel<PIXEL_YC>());
    std::vector<LineEntry> even = std::vector<LineEntry>(kLineEntries, sentinel<LineEntry>());
    // Copies the pattern from even, which therefore has to be declared first.
    std::vector<LineEntry> odd = even;
    const PIXEL_YC& L(int r, int c) const { return low[std::size_t(r) * kImageStride + c]; }
    const PIXEL_YC& R(int r, int c) const { return res[std::size_t(r) * kImageStride + c]; }
};

// Each call starts from freshly patterned buffers, so a pixel that a form fails to write keeps the
// pattern and cannot pass on a value left by an earlier run.
Bands run_split(BandSplitFn fn, const Picture& p) {
    Bands b;
    fn(p.pix.data(), p.w, p.h, p.stride, b.low.data(), b.res.data(), b.even.data(), b.odd.data());
    return b;
}

// Nothing outside the w x h corner of the images, nor past entry w - 1 of the LineBuffers.
::testing::AssertionResult only_corner_written(const Bands& b, int w, int h) {
    for (int r = 0; r < kImageRows; ++r)
        for (int c = 0; c < kImageStride; ++c) {
            // The corner itself is skipped here; band_difference compares it. The two checks
            // together cover the whole of both images.
            if (r < h && c < w) continue;
            if (!is_sentinel(b.L(r, c)) || !is_sentinel(b.R(r, c)))
                return ::testing::AssertionFailure() << "stray write at row " << r << " column " << c;
        }
    // Entries 0 to w - 1 are working storage that a form may fill as it likes, so their contents
    // are neither checked here nor compared between forms.
    for (int c = w; c < kLineEntries; ++c)
        for (const std::vector<LineEntry>* lines : {&b.even, &b.odd})
            if (!is_sentinel((*lines)[c]))
                return ::testing::AssertionFailure() << "stray LineBuffer write at entry " << c;
    return ::testing::AssertionSuccess();
}

// Empty when the w x h corners of the images agree bit for bit.
std::string band_difference(const Bands& got, const Bands& want, int w, int h) {
    // Rows are compared over w pixels but stepped by kImageStride, so pixels right of the corner
    // do not count. The low band is reported first, and a residual difference shows up only once
    // the low bands agree.
    std::string d = first_difference(got.low.data(), want.low.data(), w, h, kImageStride);
    if (!d.empty()) return "low band " + d;
    d = first_difference(got.res.data(), want.res.data(), w, h, kImageStride);
    return d.empty() ? d : "residual " + d;
}

// Rows cut into ranges, each with LineBuffers of its own and in an order of its own, give the
// portable form's whole split, in every form.
TEST(BandSplit, RowRangesGiveTheWholeSplit) {
    struct Case {
        int w, h, rows;  // rows per range
    };
    // The last case leaves a short range: 64 rows by 6 start at 63 / 6 * 6 = 60, and that range
    // ends at min(64, 66) = 64, giving 4 rows. The others divide evenly.
    for (const Case& cs : {Case{720, 480, 32}, Case{48, 48, 16}, Case{64, 16, 16}, Case{32, 64, 6}}) {
        Picture p(cs.w, cs.h, cs.w + 16);
        fill_random(p, cs.w, cs.h, Values::FullRange, 7);
        // One reference serves all tables, so the forms of both kernel sets must give the same
        // split.
        const Bands want = run_split(band_split_scalar, p);
        for_each_table(init_band_split_kernels, [&](const BandSplitKernels& k, KernelSet) {
            Bands got;
            // Ranges run from the bottom up, so no range can rely on the one above it having been
            // done. All write into the same got, and a row that no range wrote would keep the
            // guard pattern and differ from want.
            for (int r0 = (cs.h - 1) / cs.rows * cs.rows; r0 >= 0; r0 -= cs.rows) {
                // New LineBuffers for each range mean nothing carries over; a range has to work
                // out for itself whatever it needs from rows outside r0 to r0 + rows.
                std::vector<LineEntry> even(kLineEntries), odd(kLineEntries);
                k.band_split_rows(p.pix.data(), cs.w, cs.h, p.stride, got.low.data(), got.res.data(), even.data(),
                                  odd.data(), r0, std::min(cs.h, r0 + cs.rows));
            }
            // Inside a lambda a failed ASSERT leaves just that lambda, not the test body.
            ASSERT_EQ(band_difference(got, want, cs.w, cs.h), "") << cs.w << "x" << cs.h << " by " << cs.rows;
        });
    }
}

TEST(BandSplit, FormsMatchPortableForm) {
    struct Case {
        int w, h, stride, w0, h0;
    };
    // w and h are the padded size, multiples of 16 throughout, and w0 and h0 the part filled with
    // random values: 13x37 is padded to 16x48. Strides both equal to w and larger than it are
    // covered.
    const Case cases[] = {
        {16, 16, 16, 16, 16},      {32, 16, 48, 32, 16},      {16, 48, 16, 13, 37}, {720, 480, 720, 720, 480},
        {720, 480, 736, 720, 480}, {720, 480, 720, 718, 470}, {64, 32, 80, 50, 31},
    };
    // The second argument picks the function to test out of a kernel table; the third receives
    // each form together with the portable one to compare against.
    check_forms(
        init_band_split_kernels, [](const BandSplitKernels& k) { return k.band_split; },
        [&](BandSplitFn form, BandSplitFn portable) {
            for (const Case& cs : cases)
                for (Values kind : {Values::FullRange, Values::Video})
                    for (std::uint32_t seed : {1u, 2u}) {
                        SCOPED_TRACE(::testing::Message()
                                     << cs.w << "x" << cs.h << " stride " << cs.stride << " from " << cs.w0 << "x"
                                     << cs.h0 << (kind == Values::Video ? " video" : " full range") << " seed "
                                     << seed);
                        Picture p(cs.w, cs.h, cs.stride);
                        fill_random(p, cs.w0, cs.h0, kind, seed);
                        // Copies the whole allocation, gaps between rows included, so the
                        // comparison below also notices a write into the source beyond its visible
                        // pixels.
                        const std::vector<PIXEL_YC> before = p.pix;
                        const Bands got = run_split(form, p);
                        const Bands want = run_split(portable, p);
                        ASSERT_EQ(0, std::memcmp(before.data(), p.pix.data(), before.size() * sizeof(PIXEL_YC)))
                            << "picture written";
                        ASSERT_EQ(band_difference(got, want, cs.w, cs.h), "");
                        ASSERT_TRUE(only_corner_written(got, cs.w, cs.h));
                        // The portable form is held to the same limits, as agreeing with it would
                        // say nothing about strays outside the compared corner.
                        ASSERT_TRUE(only_corner_written(want, cs.w, cs.h));
                    }
        });
}

// In each case low + res equals value >> 2: 1024 gives 256 + 0, 2 gives 0 + 0, and 16000 gives
// 2047 + 1953 = 4000. Up to 8188 the low band carries all of it; at 16000 the saturated sum limits
// low to 8191 >> 2 = 2047 and the residual takes the rest.
TEST(BandSplit, FlatPictures) {
    struct Case {
        int value;
        int first_row;  // expectations hold in rows first_row .. last_row and columns first_col .. w-1-first_col
        // The last row checked is h minus this, inclusive: 1 reaches the bottom row 31, while 3
        // stops at row 29. The 16000 case thus covers rows 6 to 29 and columns 1 to 46, leaving
        // out the borders, where other values may come out.
        int last_row_from_end;
        int first_col;
        int low, res;
    };
    const Case cases[] = {
        {-8192, 0, 1, 0, -2048, 0},
        {-4, 0, 1, 0, -1, 0},
        {0, 0, 1, 0, 0, 0},
        {4, 0, 1, 0, 1, 0},
        {1024, 0, 1, 0, 256, 0},
        {8188, 0, 1, 0, 2047, 0},
        {2, 0, 1, 0, 0, 0},
        // From row 4 on the interior horizontal sum saturates: H = 32767 >> 2 = 8191.
        {16000, 6, 3, 1, 2047, 1953},
    };
    const int w = 48, h = 32;
    for (const Case& cs : cases) {
        Picture p(w, h, w);
        // All three channels get the same value, so one pair of expectations serves them all.
        for (PIXEL_YC& px : p.pix) px = {std::int16_t(cs.value), std::int16_t(cs.value), std::int16_t(cs.value)};
        for_each_table(init_band_split_kernels, [&](const BandSplitKernels& k, KernelSet) {
            SCOPED_TRACE(::testing::Message() << "value " << cs.value);
            const Bands b = run_split(k.band_split, p);
            for (int r = cs.first_row; r <= h - cs.last_row_from_end; ++r)
                for (int c = cs.first_col; c < w - cs.first_col; ++c)
                    for (int ch = 0; ch < 3; ++ch) {
                        ASSERT_EQ(channel(b.L(r, c), ch), cs.low)
                            << "row " << r << " column " << c << " channel " << ch;
                        ASSERT_EQ(channel(b.R(r, c), ch), cs.res)
                            << "row " << r << " column " << c << " channel " << ch;
                    }
        });
    }
}

// A bright luma pixel reaches L only in rows r - 2, r, r + 2 of its own field and columns
// c - 1 .. c + 1, and never the chroma.
TEST(BandSplit, BrightPixelStaysInItsField) {
    const int w = 48, h = 32;
    struct Pos {
        int r, c;
    };
    // Besides an inner pixel, these sit near the top, left, bottom and right edges, where part of
    // the reach falls outside the picture. For 11,20 the reach is rows 9, 11 and 13 by columns 19
    // to 21.
    const Pos positions[] = {{11, 20}, {1, 5}, {4, 1}, {h - 1, w - 2}, {h - 3, w - 1}};
    Picture flat(w, h, w);
    // The three channels differ, so a form that mixed them up would not reproduce these flat
    // chroma values by chance.
    for (PIXEL_YC& px : flat.pix) px = {1024, -300, 200};
    for_each_table(init_band_split_kernels, [&](const BandSplitKernels& k, KernelSet) {
        // The baseline comes from the same form as the changed picture, so any difference is due
        // to the one bright pixel.
        const Bands base = run_split(k.band_split, flat);
        for (const Pos& pos : positions) {
            SCOPED_TRACE(::testing::Message() << "bright pixel at " << pos.r << "," << pos.c);
            Picture p = flat;
            p.at(pos.r, pos.c).y = 30000;
            const Bands b = run_split(k.band_split, p);
            // Without this, a split that ignored the pixel altogether would pass the loop below,
            // which checks only that nothing else changed.
            EXPECT_NE(b.L(pos.r, pos.c).y, base.L(pos.r, pos.c).y);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    for (int ch = 0; ch < 3; ++ch) {
                        // Rows r - 1 and r + 1 belong to the other field and so must stay
                        // unchanged. Pixels within reach are skipped, not required to change. Near
                        // an edge, pos.r - 2 may be negative and then simply matches no row.
                        const bool reached = ch == 0 && (r == pos.r - 2 || r == pos.r || r == pos.r + 2) &&
                                             c >= pos.c - 1 && c <= pos.c + 1;
                        if (reached) continue;
                        ASSERT_EQ(channel(b.L(r, c), ch), channel(base.L(r, c), ch))
                            << "row " << r << " column " << c << " channel " << ch;
                    }
        }
    });
}

// A ResidualImage whose lumas are random over the whole int16 range; chroma is noise too.
std::vector<PIXEL_YC> random_residual(std::uint32_t seed) {
    // Fills the whole image, not just a picture's corner, so blocks at any column and heights up
    // to kMaxHeight read defined noise.
    std::mt19937 rng = quenlor::testing::test_rng(seed);
    std::vector<PIXEL_YC> img(kImageRows * kImageStride);
    for (PIXEL_YC& px : img)
        px = {draw(rng, Values::FullRange, 0), draw(rng, Values::FullRange, 1), draw(rng, Values::FullRange, 2)};
    return img;
}

TEST(GatherFieldColumns, FormsMatchPortableForm) {
    const std::vector<PIXEL_YC> img = random_residual(11);
    struct Block {
        int m, count;
    };
    // m is the first column and count the number of columns. Widths of 16, 1 and odd counts
    // between are covered, as are starts off a multiple of 16; two blocks end at column 719.
    const Block blocks[] = {{0, 16}, {5, 3}, {719, 1}, {704, 16}, {17, 9}};
    check_forms(
        init_plane_kernels, [](const PlaneKernels& k) { return k.gather_field_columns; },
        [&](GatherFieldColumnsFn form, GatherFieldColumnsFn portable) {
            for (int h = 16; h <= kMaxHeight; h += 16)
                for (int first_row : {0, 1})
                    for (const Block& b : blocks) {
                        // n is the number of lines in one field and e the margin on either side of
                        // them, so a gathered column takes 2 * e + n floats. For h = 480 that is 2
                        // * 8 + 240 = 256.
                        const int n = h / 2, e = field_margin(h);
                        // A gap of four floats after each column catches writes past it.
                        const int stride = 2 * e + n + 4;
                        SCOPED_TRACE(::testing::Message() << "h " << h << " n " << n << " e " << e << " row "
                                                          << first_row << " columns " << b.m << " + " << b.count);
                        Floats got(b.count * stride), want(b.count * stride);
                        // first_row selects the field, and the step of 2 * kImageStride then skips
                        // the other field's lines.
                        const PIXEL_YC* first = img.data() + first_row * kImageStride + b.m;
                        form(first, b.count, n, e, 2 * kImageStride, got.data(), stride);
                        portable(first, b.count, n, e, 2 * kImageStride, want.data(), stride);
                        // The gaps are compared too, so a write into one by a single form appears
                        // as a difference. Writes beyond the buffer's ends are left to the guard
                        // check that follows.
                        ASSERT_EQ(first_difference(got.data(), want.data(), b.count * stride), "");
                        ASSERT_EQ(got.broken_guard(), "");
                    }
        });
}

// Margins hold the edge line's residual as is, lines hold it at picture scale.
TEST(GatherFieldColumns, FieldLayout) {
    struct Case {
        int h, e, first_line, last_line;
    };
    // The field's lines start at e and end at e + n - 1: 8 + 240 - 1 = 247, 124 + 8 - 1 = 131 and
    // 68 + 120 - 1 = 187. The margins fill up the rest of 256 positions.
    const Case cases[] = {{480, 8, 8, 247}, {16, 124, 124, 131}, {240, 68, 68, 187}};
    std::vector<PIXEL_YC> img(kImageRows * kImageStride, PIXEL_YC{0, 12345, -12345});
    // Each row has its own value, and none is 0, as 700 is not a multiple of 3. Reading a wrong
    // row, a neighbouring column (luma 0) or a chroma channel therefore gives a wrong result.
    auto v = [](int r) { return 3 * r - 700; };
    const int m = 7;
    for (int r = 0; r < kMaxHeight; ++r) img[std::size_t(r) * kImageStride + m].y = std::int16_t(v(r));
    Floats out(512, kExact);
    for (const Case& cs : cases)
        for_each_table(init_plane_kernels, [&](const PlaneKernels& k, KernelSet) {
            for (int field : {0, 1}) {
                SCOPED_TRACE(::testing::Message() << "h " << cs.h << " field " << field);
                ASSERT_EQ(field_margin(cs.h), cs.e);
                const int n = cs.h / 2;
                // The fields go into separate halves of out, 256 floats each.
                k.gather_field_columns(img.data() + field * kImageStride + m, 1, n, cs.e, 2 * kImageStride,
                                       out.data() + 256 * field, 256);
                const float* f = out.data() + 256 * field;
                for (int i = 0; i < 256; ++i) {
                    float want;
                    // For h = 480 and field 0, positions 0 to 7 hold v(0) = -700, position 8 holds
                    // 4 * -700 = -2800, position 247 holds 4 * v(478) = 2936, and positions 248 to
                    // 255 hold v(478) = 734. Only the field's own lines are multiplied by 4.
                    if (i < cs.first_line)
                        want = float(v(field));
                    else if (i <= cs.last_line)
                        want = 4.0f * float(v(2 * (i - cs.e) + field));
                    else
                        want = float(v(cs.h - 2 + field));
                    ASSERT_EQ(f[i], want) << "position " << i;
                }
                // Checks the table above against itself: the span of lines must equal the field's
                // n.
                ASSERT_EQ(cs.last_line - cs.first_line + 1, n);
            }
        });
}

// One plane row as built for one picture column, with the portable forms of the kernel set.
std::vector<float> reference_row(KernelSet set, const PIXEL_YC* residual, int m, int h) {
    // Takes the caller's kernel set, since the result must match bit for bit and the sets may
    // round differently.
    Kernels k;
    init_kernels(k, set, InstructionSet::kPortable);
    Floats row(512), tmp(512);
    const int n = h / 2, e = field_margin(h);
    // Field 0 fills positions 0 to 255 of the row and field 1 positions 256 to 511; the transform
    // then runs over both as one row.
    k.plane.gather_field_columns(residual + m, 1, n, e, 2 * kImageStride, row.data(), 256);
    k.plane.gather_field_columns(residual + kImageStride + m, 1, n, e, 2 * kImageStride, row.data() + 256, 256);
    // Three steps, of length 512, 256 and 128. Each writes to tmp and is copied back, and the next
    // one works on the first half of that output, leaving the second half as it is.
    for (int len = 512; len >= 128; len /= 2) {
        k.wavelet.forward_step(row.data(), len, tmp.data());
        k.wavelet.copy_floats(row.data(), tmp.data(), len);
    }
    return std::vector<float>(row.data(), row.data() + 512);
}

// analyse_frame: the band split into the slot's images, then one plane row per picture
// column between margin rows that repeat the first and last column.
TEST(Analysis, AnalyseFrameBuildsThePlane) {
    struct Case {
        int w, h, k;
    };
    // k is the number of margin rows on each side, with 2 * k + w = 800 in every case: 2 * 40 +
    // 720, 2 * 392 + 16, 2 * 224 + 352.
    const Case cases[] = {{720, 480, 40}, {16, 16, 392}, {720, 16, 40}, {16, 480, 392}, {352, 288, 224}};
    Kernels portable;
    // This table supplies only the reference split, which both kernel sets have to match. The
    // plane's reference is built per set in reference_row.
    init_kernels(portable, KernelSet::kInOrderRounding, InstructionSet::kPortable);
    for_each_table(init_kernels, [&](const Kernels& k, KernelSet set) {
        for (const Case& cs : cases) {
            SCOPED_TRACE(::testing::Message() << cs.w << "x" << cs.h);
            ASSERT_EQ(column_margin(cs.w), cs.k);
            Picture p(cs.w, cs.h, cs.w);
            fill_random(p, cs.w, cs.h, Values::FullRange, 21);
            Bands b;
            Floats plane(kPlaneFloats, kExact), column(kColumnFloats, kExact);
            analyse_frame(k.band_split, k.plane, k.wavelet, AnalysisSlot{b.low.data(), b.res.data(), plane.data()},
                          p.pix.data(), cs.w, cs.h, cs.w, AnalysisScratch{b.even.data(), b.odd.data(), column.data()});
            const Bands want = run_split(portable.band_split.band_split, p);
            ASSERT_EQ(band_difference(b, want, cs.w, cs.h), "");

            auto row = [&](int i) { return plane.data() + std::size_t(i) * kPlaneStride; };
            for (int m = 0; m < cs.w; ++m) {
                // Built from the residual that analyse_frame wrote, which has just been found
                // correct, so a mismatch here points to the plane and not to the split.
                const std::vector<float> ref = reference_row(set, b.res.data(), m, cs.h);
                ASSERT_EQ(first_difference(row(cs.k + m), ref.data(), kPlaneStride), "") << "column " << m;
                if (m == 0) {
                    // With w = 720 the picture columns take rows 40 to 759, so rows 0 to 39 repeat
                    // column 0 and rows 760 to 799 repeat column 719.
                    for (int i = 0; i < cs.k; ++i)
                        ASSERT_EQ(first_difference(row(i), ref.data(), kPlaneStride), "") << "margin row " << i;
                }
                if (m == cs.w - 1) {
                    for (int i = cs.k + cs.w; i < kPlaneRows; ++i)
                        ASSERT_EQ(first_difference(row(i), ref.data(), kPlaneStride), "") << "margin row " << i;
                }
            }
        }
    });
}

// Only the residual's luma reaches the plane: zero luma under noisy chroma gives zeros.
TEST(Analysis, ZeroResidualGivesZeroPlane) {
    std::vector<PIXEL_YC> img = random_residual(5);
    // The chroma noise stays, so chroma leaking into the gathered columns would give nonzero
    // coefficients.
    for (PIXEL_YC& px : img) px.y = 0;
    for_each_table(init_kernels, [&](const Kernels& k, KernelSet) {
        Floats plane(kPlaneFloats, kExact), a(kColumnFloats, kExact), b(kColumnFloats, kExact);
        build_coef_plane(k.plane, k.wavelet, img.data(), 720, 480, plane.data(), a.data());
        horizontal_forward_level(k.wavelet, plane.data());
        // The whole plane is checked, margin rows included. Since -0.0f equals 0.0f in this
        // comparison, the sign of a zero does not matter.
        for (std::size_t i = 0; i < kPlaneFloats; ++i)
            ASSERT_EQ(plane[i], 0.0f) << "row " << i / 512 << " position " << i % 512;
    });
}

// Each of the 512 plane columns goes through one forward step of length 800 in place.
TEST(Analysis, HorizontalLevelTransformsEveryColumn) {
    std::mt19937 rng = quenlor::testing::test_rng(3);
    std::uniform_real_distribution<float> value(-20000.0f, 20000.0f);
    std::vector<float> before(kPlaneFloats);
    for (float& v : before) v = value(rng);
    for_each_table(init_kernels, [&](const Kernels& k, KernelSet set) {
        Kernels portable;
        // The same set in its portable form, so that rounding agrees and the comparison can be
        // exact.
        init_kernels(portable, set, InstructionSet::kPortable);
        Floats plane(kPlaneFloats, kExact), a(kColumnFloats, kExact), b(kColumnFloats, kExact);
        // The level overwrites the plane, so each table starts again from the saved input.
        plane.assign(before);
        horizontal_forward_level(k.wavelet, plane.data());
        Floats col(kColumnFloats), out(kColumnFloats), got(kColumnFloats);
        // Column j is gathered from the input and from the transformed plane with a step of
        // kPlaneStride. The portable step on the first must give the second, with each coefficient
        // at the same row.
        for (int j = 0; j < kPlaneStride; ++j) {
            for (int r = 0; r < kPlaneRows; ++r) {
                col[r] = before[std::size_t(r) * kPlaneStride + j];
                got[r] = plane[std::size_t(r) * kPlaneStride + j];
            }
            portable.wavelet.forward_step(col.data(), kPlaneRows, out.data());
            ASSERT_EQ(first_difference(got.data(), out.data(), kPlaneRows), "") << "column " << j;
        }
    });
}

}  // namespace
