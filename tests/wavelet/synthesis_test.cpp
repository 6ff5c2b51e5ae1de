// Synthesis: convert_column's forms against the portable ones, the output frame from a
// ResultPlane and ycp_temp, and the inverse levels against the forward transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "common/layout.h"
#include "pipeline/kernels.h"
#include "support/kernel_check.h"
#include "wavelet/synthesis.h"

namespace {

using namespace quenlor;

using quenlor::testing::check_forms;
using quenlor::testing::first_difference;
using quenlor::testing::for_each_table;
using Floats = quenlor::testing::GuardedBuffer<float>;
using Int16s = quenlor::testing::GuardedBuffer<std::int16_t>;

// The fastest table of a kernel set here.
Kernels kernels_of(KernelSet set) {
    Kernels k;
    // The instruction set comes from the processor the test runs on, so a test using this helper
    // exercises a single table per kernel set. That suits tests of fixed arithmetic. Tests that
    // must hold for the other tables go through for_each_table.
    init_kernels(k, set, select_processor_support().isa);
    return k;
}

// ---------------------------------------------------------------------------------------------
// convert_column

// Values around the rounding thresholds (integers and halves, one unit in the last place
// either side), moderate detail, and magnitudes at and beyond the int16 and int32 ranges.
float random_input(std::mt19937& rng) {
    // Each of the eight kinds has equal weight, and kind 7 is the default branch below.
    std::uniform_int_distribution<int> kind(0, 7);
    std::uniform_int_distribution<int> small(-600, 600);
    switch (kind(rng)) {
        case 0:
            // Half of an integer in -600..600 gives the multiples of 0.5 from -300 to 300. A draw
            // of 3 gives 1.5 here, and the next two cases give the nearest floats just above and
            // just below 1.5.
            return small(rng) * 0.5f;
        case 1:
            return std::nextafter(small(rng) * 0.5f, 1e9f);
        case 2:
            return std::nextafter(small(rng) * 0.5f, -1e9f);
        case 3:
            return std::uniform_real_distribution<float>(-3000.0f, 3000.0f)(rng);
        case 4:
            return std::uniform_real_distribution<float>(-40000.0f, 40000.0f)(rng);
        case 5: {
            // The pairs straddle the conversion limits. 2147483520 is the largest float below
            // 2^31, where floats are 128 apart, and -2147483904 is the first float below -2^31,
            // where they are 256 apart. The index bound in the return statement has to follow the
            // number of entries.
            const float big[] = {32767.0f,  32767.5f,      32768.0f,      -32768.0f,      -32768.5f,
                                 -32769.0f, 2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f,
                                 3e9f,      -3e9f,         1e30f,         -1e30f};
            return big[std::uniform_int_distribution<int>(0, 13)(rng)];
        }
        case 6: {
            // Infinities and NaN have no integer value, so the forms have to agree on the
            // substitute as well. The index bound below must match these six entries.
            const float odd[] = {std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 0.0f,
                                 -0.0f,
                                 1e-30f};
            return odd[std::uniform_int_distribution<int>(0, 5)(rng)];
        }
        default:
            // Roughly four in five of these draws lie outside the int32 range of about 2.1e9, so
            // the out-of-range conversion is met in all vector lanes and not just at hand-picked
            // values.
            return std::uniform_real_distribution<float>(-1e10f, 1e10f)(rng);
    }
}

TEST(ConvertColumn, FormsMatchPortableFormAtEveryLength) {
    // Gains of the "GainY" range, and offsets s x 16 + 0.5 of "Ofs-Y", plus the extremes.
    const float gains[] = {1.0f, 0.75f, 1.25f, 0.995f, 1.005f};
    const float offsets[] = {0.5f, 160.5f, -799.5f, 800.5f, 0.0f};
    check_forms(
        init_convert_kernels, [](const ConvertKernels& k) { return k.convert_column; },
        [&](ConvertColumnFn form, ConvertColumnFn portable) {
            // The generator is seeded inside the lambda, so each form starts from the same
            // sequence and a failure doesn't depend on which forms ran before it.
            std::mt19937 rng = quenlor::testing::test_rng(20240611);
            // Lengths go up in steps of 8, which is the granularity the kernel is called with
            // here. No shorter tail is tried.
            for (int n = 8; n <= 240; n += 8) {
                for (int trial = 0; trial < 20; ++trial) {
                    const float gain = gains[trial % 5];
                    const float offset = offsets[(trial / 5) % 5];
                    Floats src(n, Floats::kExact);
                    for (int i = 0; i < n; ++i) src[i] = random_input(rng);
                    Int16s got(n), want(n);
                    form(n, got.data(), src.data(), gain, offset);
                    portable(n, want.data(), src.data(), gain, offset);
                    SCOPED_TRACE(::testing::Message() << "n " << n << " gain " << gain << " offset " << offset);
                    // Guards are checked before the values, so a form that writes outside its n
                    // results is reported for that even when the n results themselves agree.
                    ASSERT_EQ(got.broken_guard(), "");
                    ASSERT_EQ(want.broken_guard(), "");
                    // The difference comes back as text, empty when the arrays match. On a
                    // mismatch the whole input is printed, since the random values can't be read
                    // from the trace.
                    const std::string d = first_difference(got.data(), want.data(), n);
                    ASSERT_EQ(d, "") << "inputs "
                                     << ::testing::PrintToString(std::vector<float>(src.data(), src.data() + n));
                }
            }
        });
}

// Each result is src x gain + offset, converted to int32 and then narrowed to int16 with
// saturation. The order matters for 3e9: the first conversion yields INT32_MIN, which narrows to
// -32768, so a huge positive input ends at the negative limit, whereas 40000 fits int32 and ends
// at 32767.
TEST(ConvertColumn, RoundsOrTruncatesAndSaturates) {
    struct Case {
        float src, gain, offset;
        std::int16_t set0, set1;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.5f, 2, 1},     // 1.5: ties to even / truncation
        {2.0f, 1.0f, 0.5f, 2, 2},     // 2.5
        {-1.0f, 1.0f, 0.5f, 0, 0},    // -0.5
        {-2.0f, 1.0f, 0.5f, -2, -1},  // -1.5
        {0.0f, 1.0f, 0.5f, 0, 0},
        {0.0f, 1.0f, 160.5f, 160, 160},
        {4.0f, 1.25f, 0.5f, 6, 5},  // 5.5
        {40000.0f, 1.0f, 0.5f, 32767, 32767},
        {-40000.0f, 1.0f, 0.5f, -32768, -32768},
        {3e9f, 1.0f, 0.5f, -32768, -32768},  // beyond int32: the conversion's INT32_MIN
        {-3e9f, 1.0f, 0.5f, -32768, -32768},
    };
    // Eight equal inputs are enough: one value fills all the lanes, so a lane treated differently
    // shows up by its index.
    Floats src(8);
    Int16s out(8);
    for (const Case& c : cases) {
        for_each_table(init_convert_kernels, [&](const ConvertKernels& k, KernelSet set) {
            src.fill(c.src);
            k.convert_column(8, out.data(), src.data(), c.gain, c.offset);
            // The expected value depends on the kernel set alone and not on the instruction set:
            // set 0 rounds to nearest with ties to even, the other truncates toward zero.
            const std::int16_t want = set == KernelSet::kInOrderRounding ? c.set0 : c.set1;
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ(out[i], want) << "src " << c.src << " gain " << c.gain << " offset " << c.offset << " lane "
                                        << i;
        });
    }
}

// The chroma of a run of pixels through a random curve, chroma over the whole int16 range so
// that both clamps are met; luma and the pixels after the run stay as they were.
TEST(CurveChroma, FormsMatchPortableForm) {
    using Pixels = quenlor::testing::GuardedBuffer<PIXEL_YC>;
    // This generator lives outside the lambda and runs on from form to form, so forms see
    // different pixels. The comparison still holds because got and want are made from the same
    // base.
    std::mt19937 rng = quenlor::testing::test_rng(77);
    // near reaches slightly past the curve's limits of -4094 and 4094, so values on both sides of
    // the clamp turn up often, while any covers the far ends.
    std::uniform_int_distribution<int> any(-32768, 32767), near(-4200, 4200);
    std::vector<std::int16_t> curve(kChromaCurveEntries);
    for (std::int16_t& c : curve) c = static_cast<std::int16_t>(any(rng));
    check_forms(
        init_convert_kernels, [](const ConvertKernels& k) { return k.curve_chroma; },
        [&](CurveChromaFn form, CurveChromaFn portable) {
            // The counts lie below, at and above 8 and include non-multiples such as 13, because
            // the curve kernel takes arbitrary run lengths, unlike convert_column, which is called
            // with multiples of 8.
            for (int count : {1, 7, 8, 13, 32, 720}) {
                SCOPED_TRACE(::testing::Message() << count << " pixels");
                // The outputs hold one pixel more than the run. Comparing count + 1 pixels then
                // covers the pixel after the run and the luma too, which needs both buffers to
                // start with equal contents.
                Pixels base(count, Pixels::kExact), got(count + 1), want(count + 1);
                for (int x = 0; x < count; ++x) {
                    // Every third pixel draws from the whole int16 range and the others stay near
                    // the curve. The braces below evaluate their parts from left to right, so the
                    // drawn sequence is fixed.
                    auto chroma = [&] { return static_cast<std::int16_t>(x % 3 == 0 ? any(rng) : near(rng)); };
                    base[x] = {static_cast<std::int16_t>(any(rng)), chroma(), chroma()};
                }
                form(count, base.data(), got.data(), curve.data());
                portable(count, base.data(), want.data(), curve.data());
                ASSERT_EQ(first_difference(got.data(), want.data(), count + 1), "");
                ASSERT_EQ(got.broken_guard(), "");
            }
        });
}

// ---------------------------------------------------------------------------------------------
// synthesize_output

// A host picture pair larger than the processed w x h, so that writes outside it show.
struct Frame {
    // w x h is the processed area at the top left of buffers that are max_w x max_h. A test fills
    // temp and the plane first, then calls run, then reads edit. Making max_w or max_h larger
    // leaves a border for expect_outside_untouched to inspect; with equal sizes there is no
    // border.
    int w, h, max_w, max_h;
    std::vector<PIXEL_YC> edit, temp;
    Floats plane{kPlaneFloats};
    std::vector<std::int16_t> curve = std::vector<std::int16_t>(kChromaCurveEntries);

    // The three components differ, so a write that swaps or overwrites a single one still shows.
    static constexpr PIXEL_YC kUntouched{0x1234, 0x2345, 0x3456};

    Frame(int w_, int h_, int max_w_, int max_h_)
        : w(w_),
          h(h_),
          max_w(max_w_),
          max_h(max_h_),
          edit(std::size_t(max_w_) * max_h_, kUntouched),
          temp(std::size_t(max_w_) * max_h_) {
        // A curve that shows its input: C(v) = 3v + 7 on the defined entries, and a marker on
        // the entries the builder leaves unset.
        for (int v = -4094; v <= 4094; ++v) curve[v + kChromaCurveZero] = static_cast<std::int16_t>(3 * v + 7);
        // The filled entries run from 3 x -4094 + 7 = -12275 to 12289, so -30000 can't be mistaken
        // for a curve value. An index one step past the defined range would return it.
        curve[0] = curve[8190] = curve[8191] = -30000;
        // The plane starts at zero, so a test has to set only the details it cares about and the
        // other pixels get just the offset.
        plane.fill(0.0f);
    }
    // Rows in both pictures are max_w pixels apart, not w. Stepping by w would land in the wrong
    // row whenever the two differ.
    PIXEL_YC& edit_at(int x, int r) { return edit[std::size_t(r) * max_w + x]; }
    PIXEL_YC& temp_at(int x, int r) { return temp[std::size_t(r) * max_w + x]; }
    // The plane value that becomes the luma detail of pixel (x, r).
    float& detail_at(int x, int r) {
        // The plane is transposed: picture column x is plane row k + x, centred among the rows.
        // Within it, even picture rows fill the first 256 floats and odd ones the second, each
        // after e margin values. With a stride of 512 and h 480, e is 8, so picture row 5 sits at
        // 256 + 8 + 2 = 266.
        const int k = (kPlaneRows - w) / 2, e = (kPlaneStride - h) / 4;
        return plane[std::size_t(k + x) * kPlaneStride + 256 * (r % 2) + e + r / 2];
    }
    // The default offset of 0.5 leaves a zero plane at zero in both sets, as 0.5 ties to even 0
    // and also truncates to 0.
    void run(const ConvertKernels& convert, float gain = 1.0f, float offset = 0.5f, bool interpolate = false) {
        synthesize_output(convert, temp.data(), {edit.data(), w, h, max_w}, gain, offset, interpolate, plane.data(),
                          curve.data());
    }
    // The ASSERT inside ends only this function at the first bad pixel. The caller carries on with
    // its own checks, though the test is already marked as failed.
    void expect_outside_untouched() {
        for (int r = 0; r < max_h; ++r)
            for (int x = 0; x < max_w; ++x)
                if (x >= w || r >= h) {
                    const PIXEL_YC& p = edit_at(x, r);
                    ASSERT_TRUE(p.y == kUntouched.y && p.cb == kUntouched.cb && p.cr == kUntouched.cr)
                        << "written outside w x h at " << x << "," << r;
                }
    }
};

// This mirrors the curve built in Frame's constructor, so the two formulas must change together.
// It holds for v within -4094..4094, and callers clamp beforehand.
std::int16_t curve_of(int v) { return static_cast<std::int16_t>(3 * v + 7); }

// Every pixel's detail comes from its own plane position, is added to ycp_temp, and the
// chroma goes through the curve; nothing outside w x h is written.
TEST(SynthesizeOutput, PlacesDetailAndChromaOfEveryPixel) {
    struct Size {
        int w, h, max_w, max_h;
    };
    const Size sizes[] = {{16, 16, 24, 20}, {48, 32, 64, 40}, {720, 480, 736, 496}};
    for (const Size& s : sizes) {
        for_each_table(init_convert_kernels, [&](const ConvertKernels& k, KernelSet) {
            SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h);
            Frame f(s.w, s.h, s.max_w, s.max_h);
            std::mt19937 rng = quenlor::testing::test_rng(s.w * 1000 + s.h);
            // The ranges keep the expectations simple. Luma plus a detail of at most 1500 in size
            // stays between -3500 and 7499 and can't wrap, and chroma within 3000 doesn't reach
            // the clamp.
            std::uniform_int_distribution<int> luma(-2000, 6000), chroma(-3000, 3000);
            for (int r = 0; r < s.h; ++r)
                for (int x = 0; x < s.w; ++x) {
                    f.temp_at(x, r) = {static_cast<std::int16_t>(luma(rng)), static_cast<std::int16_t>(chroma(rng)),
                                       static_cast<std::int16_t>(chroma(rng))};
                    // Neighbours differ by 37 across and 11 down before the remainder, so a detail
                    // taken from an adjacent position gives a wrong sum. Pixel (100, 3) gets 3733
                    // % 3000 - 1500 = -767.
                    f.detail_at(x, r) = float((x * 37 + r * 11) % 3000 - 1500);
                }
            f.run(k, 1.0f, 0.0f);  // integers convert to themselves in both sets
            for (int r = 0; r < s.h; ++r)
                for (int x = 0; x < s.w; ++x) {
                    const PIXEL_YC& t = f.temp_at(x, r);
                    const PIXEL_YC& o = f.edit_at(x, r);
                    const int detail = (x * 37 + r * 11) % 3000 - 1500;
                    ASSERT_EQ(o.y, t.y + detail) << "luma at " << x << "," << r;
                    ASSERT_EQ(o.cb, curve_of(t.cb)) << "cb at " << x << "," << r;
                    ASSERT_EQ(o.cr, curve_of(t.cr)) << "cr at " << x << "," << r;
                }
            f.expect_outside_untouched();
        });
    }
}

TEST(SynthesizeOutput, ZeroPlaneAddsOnlyTheOffset) {
    struct Case {
        float offset;
        // Indexed by the integer value of the KernelSet, so the order here must be that of the
        // enumerators.
        int rise[2];
    };
    // -159.5 rounds to even in set 0 and truncates toward zero in set 1.
    const Case cases[] = {{0.5f, {0, 0}}, {10 * 16 + 0.5f, {160, 160}}, {-10 * 16 + 0.5f, {-160, -159}}};
    for (const Case& c : cases) {
        for_each_table(init_convert_kernels, [&](const ConvertKernels& k, KernelSet set) {
            Frame f(32, 32, 32, 32);
            // Luma runs from -1000 to 2131, so adding up to 160 either way stays clear of
            // wrap-around and a plain int sum is the right expectation.
            for (int r = 0; r < 32; ++r)
                for (int x = 0; x < 32; ++x) f.temp_at(x, r).y = static_cast<std::int16_t>(x * 100 + r - 1000);
            f.run(k, 1.0f, c.offset);
            for (int r = 0; r < 32; ++r)
                for (int x = 0; x < 32; ++x)
                    ASSERT_EQ(f.edit_at(x, r).y, x * 100 + r - 1000 + c.rise[static_cast<int>(set)])
                        << "offset " << c.offset << " at " << x << "," << r;
        });
    }
}

// Two limits act in turn: the detail saturates to int16 when converted, and the later sum with
// ycp_temp wraps modulo 65536. The four pixels separate the two effects and use rows of both
// fields.
TEST(SynthesizeOutput, LumaSumWrapsAndDetailSaturates) {
    Frame f(16, 16, 16, 16);
    f.temp_at(0, 0).y = 32700;
    f.detail_at(0, 0) = 100.0f;  // 32800 wraps
    f.temp_at(1, 3).y = -32700;
    f.detail_at(1, 3) = -100.0f;  // -32800 wraps
    f.temp_at(2, 5).y = 0;
    f.detail_at(2, 5) = 50000.0f;  // saturates to 32767 before the addition
    f.temp_at(3, 6).y = 1;
    f.detail_at(3, 6) = 50000.0f;  // 32767 + 1 wraps
    // The set matters because of the 0.5 offset. -100 + 0.5 = -99.5 rounds to even -100 here,
    // giving the -32800 expected below, while truncation would give -99.
    f.run(kernels_of(KernelSet::kInOrderRounding).convert);
    EXPECT_EQ(f.edit_at(0, 0).y, 32800 - 65536);
    EXPECT_EQ(f.edit_at(1, 3).y, -32800 + 65536);
    EXPECT_EQ(f.edit_at(2, 5).y, 32767);
    EXPECT_EQ(f.edit_at(3, 6).y, -32768);
}

TEST(SynthesizeOutput, ChromaOutsideTheCurveIsClamped) {
    Frame f(16, 16, 16, 16);
    // The list takes the last defined input, the next two values and the int16 limit on each side,
    // then ordinary values. 4095 has to come out as 4094 does, at 3 x 4094 + 7 = 12289, and not as
    // the marker stored beyond the defined entries.
    const std::int16_t values[] = {4094, 4095, 4096, 32767, -4094, -4095, -4096, -32768, 0, 2047, -2047, 100, -1, 1};
    for (int x = 0; x < 14; ++x) f.temp_at(x, 0).cb = f.temp_at(x, 0).cr = values[x];
    f.run(kernels_of(KernelSet::kInOrderRounding).convert);
    for (int x = 0; x < 14; ++x) {
        const int clamped = std::min(4094, std::max(-4094, int(values[x])));
        EXPECT_EQ(f.edit_at(x, 0).cb, curve_of(clamped)) << values[x];
        EXPECT_EQ(f.edit_at(x, 0).cr, curve_of(clamped)) << values[x];
    }
}

TEST(SynthesizeOutput, Interpolates411) {
    constexpr int w = 32, h = 16;
    Frame f(w, h, 40, 20);
    // Row 0: cb 100 on pixels 0..3 and 200 from 4 on; the last group's own pair differs.
    // Other rows: group g starts with v_g, v_g + 1 (v_g falling and rising through zero) and
    // carries 9999 on pixels p + 2, p + 3, which only the last group may use.
    // cr everywhere: -1, 0, -1, 0, ...
    auto v = [](int g) { return -300 + 111 * g; };
    // Each group of four carries its chroma in its first two pixels. The first half of the output
    // is that pair's average, and the second half is the average of this pair and the next
    // group's. The last group has no successor and averages its own last two pixels.
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            int cb;
            if (r == 0)
                cb = x < 4 ? 100 : x < 30 ? 200 : 401 + x;
            else if (x % 4 < 2)
                cb = v(x / 4) + x % 4;
            else
                cb = x < 28 ? 9999 : 401 + x;
            f.temp_at(x, r).cb = static_cast<std::int16_t>(cb);
            // With this pattern an arithmetic shift gives -1 everywhere: -1 >> 1 for a pair and -2
            // >> 2 for two pairs. Division would round both to 0, so cr tests the rounding
            // direction.
            f.temp_at(x, r).cr = static_cast<std::int16_t>(x % 2 == 0 ? -1 : 0);
        }
    f.run(kernels_of(KernelSet::kPairwiseTruncating).convert, 1.0f, 0.5f, true);
    // Pixels 2 and 3 lie between the groups: (100 + 100 + 200 + 200) >> 2 = 150.
    int want[w] = {100, 100, 150, 150};
    for (int x = 4; x < 30; ++x) want[x] = 200;
    // The last group's second half uses pixels 30 and 31, which hold 431 and 432, and the shift
    // drops the half to give 431.
    want[30] = want[31] = (431 + 432) >> 1;
    for (int x = 0; x < w; ++x) ASSERT_EQ(f.edit_at(x, 0).cb, curve_of(want[x])) << "row 0 pixel " << x;
    for (int g = 0; g < w / 4; ++g) {
        // The shift rounds down for negative sums too. Group 0 has -300 and -299, and -599 >> 1 =
        // -300 where division would give -299.
        want[4 * g] = want[4 * g + 1] = (2 * v(g) + 1) >> 1;
        // For group 0 the sum is -599 + -377 = -976, and a quarter of it is -244. If the 9999
        // markers leaked in, the result would be far off.
        want[4 * g + 2] = want[4 * g + 3] = g + 1 < w / 4 ? (2 * v(g) + 1 + 2 * v(g + 1) + 1) >> 2 : (431 + 432) >> 1;
    }
    for (int r = 1; r < h; ++r)
        for (int x = 0; x < w; ++x) ASSERT_EQ(f.edit_at(x, r).cb, curve_of(want[x])) << x << "," << r;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) ASSERT_EQ(f.edit_at(x, r).cr, curve_of(-1)) << x << "," << r;
    f.expect_outside_untouched();
}

// ---------------------------------------------------------------------------------------------
// Inverse levels

// The analysis layout of a plane: picture column m in row k + m, margin rows copying the
// first and last column; each field of a row with e margin values either side.
void fill_analysis_layout(float* plane, int w, int h, const std::vector<std::int16_t>& residual) {
    // k centres the w picture columns among the plane's rows and e centres h / 2 values in each
    // 256-float field. These must stay the same formulas as in detail_at, or the final comparison
    // reads other positions.
    const int k = (kPlaneRows - w) / 2, e = (kPlaneStride - h) / 4;
    for (int row = 0; row < kPlaneRows; ++row) {
        // Plane rows before k take picture column 0 and those from k + w on take column w - 1.
        const int m = std::min(std::max(row - k, 0), w - 1);
        float* out = plane + std::size_t(row) * kPlaneStride;
        auto v = [&](int r) { return float(residual[std::size_t(r) * w + m]); };
        for (int f = 0; f < 2; ++f) {
            float* field = out + 256 * f;
            // For h 480 a field has entries 0..7 from its first picture row, 8..247 from the
            // picture and 248..255 from its last row. Only the picture entries carry the factor 4,
            // which the round trip later expects in the output.
            for (int i = 0; i < e; ++i) field[i] = v(f);
            for (int i = 0; i < h / 2; ++i) field[e + i] = 4.0f * v(2 * i + f);
            for (int i = e + h / 2; i < 256; ++i) field[i] = v(h - 2 + f);
        }
    }
}

void forward_transform(const WaveletKernels& k, float* plane, float* a, float* b) {
    for (int row = 0; row < kPlaneRows; ++row) {
        float* x = plane + std::size_t(row) * kPlaneStride;
        // Three levels run along each plane row. A step leaves approximations in the first half
        // and details in the second, so the next level takes just the first half: 512, 256, then
        // 128. The step doesn't work in place, hence the copy back from a.
        for (int len = 512; len >= 128; len /= 2) {
            k.forward_step(x, len, a);
            k.copy_floats(x, a, len);
        }
    }
    // One level runs across the plane rows for each float column, after all the row levels. Each
    // column is gathered into a and transformed into b, so both buffers need room for kPlaneRows
    // floats.
    for (int j = 0; j < kPlaneStride; ++j) {
        for (int r = 0; r < kPlaneRows; ++r) a[r] = plane[std::size_t(r) * kPlaneStride + j];
        k.forward_step(a, kPlaneRows, b);
        for (int r = 0; r < kPlaneRows; ++r) plane[std::size_t(r) * kPlaneStride + j] = b[r];
    }
}

// Forward transform, then the inverse levels, then synthesis: the detail of every picture
// row and column comes back at its pixel.
TEST(InverseLevels, UndoTheForwardTransform) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{720, 480}, {16, 16}, {352, 240}};
    Floats a(kColumnFloats), b(kColumnFloats);
    // The conversion uses the nearest-rounding set whichever wavelet table is under test.
    // Truncation would turn a tiny error below an integer into a difference of one.
    const Kernels rounding = kernels_of(KernelSet::kInOrderRounding);
    for (const Size& s : sizes) {
        for_each_table(init_kernels, [&](const Kernels& k, KernelSet) {
            SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h);
            std::mt19937 rng = quenlor::testing::test_rng(s.w + s.h);
            std::uniform_int_distribution<int> value(-1000, 1000);
            std::vector<std::int16_t> residual(std::size_t(s.w) * s.h);
            for (auto& r : residual) r = static_cast<std::int16_t>(value(rng));
            Frame f(s.w, s.h, s.w, s.h);
            fill_analysis_layout(f.plane.data(), s.w, s.h, residual);
            // The transforms overwrite the plane in place, so the reference must be copied before
            // the first one runs.
            const std::vector<float> before(f.plane.data(), f.plane.data() + kPlaneFloats);

            forward_transform(k.wavelet, f.plane.data(), a.data(), b.data());
            // The inverses run in the opposite order to the forward transform: first the single
            // level across plane rows, then the three levels along each row. The second call is
            // given the picture width and restores only those rows, so the error is measured on
            // them alone.
            horizontal_inverse_level(k.wavelet, f.plane.data());
            vertical_inverse_levels(k.wavelet, f.plane.data(), s.w, a.data());

            const int margin = (kPlaneRows - s.w) / 2;
            double worst = 0;
            for (int row = margin; row < margin + s.w; ++row)
                for (int i = 0; i < kPlaneStride; ++i) {
                    const std::size_t at = std::size_t(row) * kPlaneStride + i;
                    worst = std::max(worst, std::fabs(double(f.plane[at]) - before[at]));
                }
            // The bound is far below one half, so rounding to nearest recovers the exact integers
            // in the check that follows.
            EXPECT_LT(worst, 0.01) << "largest error on picture-column rows";  // values up to 4000

            // Offset 0 and rounding to nearest: each pixel gets back exactly 4 x its residual.
            f.run(rounding.convert, 1.0f, 0.0f);
            // ycp_temp was left at zero, so the output luma is the detail alone.
            for (int r = 0; r < s.h; ++r)
                for (int x = 0; x < s.w; ++x)
                    ASSERT_EQ(f.edit_at(x, r).y, 4 * residual[std::size_t(r) * s.w + x]) << x << "," << r;
        });
    }
}

// Rows outside the picture columns keep what the horizontal level made of them.
TEST(InverseLevels, VerticalLevelsLeaveMarginRowsAlone) {
    const int w = 64, k = (kPlaneRows - w) / 2;
    Floats plane(kPlaneFloats), a(kColumnFloats);
    std::mt19937 rng = quenlor::testing::test_rng(7);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    for (std::size_t i = 0; i < kPlaneFloats; ++i) plane[i] = value(rng);
    const std::vector<float> before(plane.data(), plane.data() + kPlaneFloats);
    vertical_inverse_levels(kernels_of(KernelSet::kInOrderRounding).wavelet, plane.data(), w, a.data());
    for (int row = 0; row < kPlaneRows; ++row) {
        const bool picture = row >= k && row < k + w;
        const bool same =
            std::memcmp(plane.data() + std::size_t(row) * kPlaneStride, before.data() + std::size_t(row) * kPlaneStride,
                        kPlaneStride * sizeof(float)) == 0;
        // The check works both ways: margin rows must be identical bit for bit, and picture rows
        // must have changed. With random input, an unchanged picture row would mean the levels
        // skipped it.
        EXPECT_NE(same, picture) << "row " << row;
    }
}

}  // namespace
