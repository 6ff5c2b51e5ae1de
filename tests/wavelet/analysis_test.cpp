// Analysis of one frame: the band split and its scalar twin, field gathering, the layout of the
// coefficient plane and its transforms, for both kernel sets.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "common/processor.h"
#include "pipeline/frame_driver.h"
#include "wavelet/analysis.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using namespace quenlor;

constexpr std::int16_t kGuard = 0x5A5A;
constexpr PIXEL_YC kGuardPixel{kGuard, kGuard, kGuard};
const float kGuardFloat = std::bit_cast<float>(std::uint32_t{0x7FC0DEAD});

std::int16_t channel(const PIXEL_YC& p, int ch) { return ch == 0 ? p.y : (ch == 1 ? p.cb : p.cr); }
bool same(const PIXEL_YC& a, const PIXEL_YC& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

void skip_without_kernel_set(int kernel_set) {
    if (kernel_set == 1 && query_processor_level() < 2) GTEST_SKIP() << "no SSE3";
}

// 16-byte aligned floats, as the plane block and the ColumnBuffers are.
struct AlignedFloats {
    explicit AlignedFloats(std::size_t n)
        : p(static_cast<float*>(std::aligned_alloc(16, (n * sizeof(float) + 15) / 16 * 16)), &std::free) {}
    float* get() const { return p.get(); }
    std::unique_ptr<float, decltype(&std::free)> p;
};

// A host picture whose allocation ends at its last pixel, so that any read past it is caught
// under AddressSanitizer.
struct Picture {
    Picture(int w_, int h_, int stride_) : w(w_), h(h_), stride(stride_), pix(std::size_t(h - 1) * stride + w, kGuardPixel) {}
    PIXEL_YC& at(int r, int c) { return pix[std::size_t(r) * stride + c]; }
    int w, h, stride;
    std::vector<PIXEL_YC> pix;
};

enum class Values { FullRange, Video };

std::int16_t draw(std::mt19937& rng, Values kind, int ch) {
    static const std::int16_t extremes[] = {-32768, -32767, -32766, -16385, -16384, -8193, -8192, -1, 0, 1,
                                            8191,   8192,   16383,  16384,  32765,  32766, 32767};
    if (kind == Values::Video) {
        return static_cast<std::int16_t>(ch == 0 ? std::uniform_int_distribution<int>(0, 4096)(rng)
                                                 : std::uniform_int_distribution<int>(-2048, 2048)(rng));
    }
    if (rng() % 4 == 0) return extremes[rng() % std::size(extremes)];
    return static_cast<std::int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(rng));
}

// Fills the w0 x h0 corner and pads it to w x h as the frame driver does.
void fill_random(Picture& p, int w0, int h0, Values kind, std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (int r = 0; r < h0; ++r)
        for (int c = 0; c < w0; ++c) p.at(r, c) = {draw(rng, kind, 0), draw(rng, kind, 1), draw(rng, kind, 2)};
    pad_picture(p.pix.data(), p.stride, w0, h0, p.w, p.h);
}

// The slot images and LineBuffers a band split writes, filled with a guard pattern.
struct Bands {
    std::vector<PIXEL_YC> low = std::vector<PIXEL_YC>(kImageRows * kImageStride, kGuardPixel);
    std::vector<PIXEL_YC> res = std::vector<PIXEL_YC>(kImageRows * kImageStride, kGuardPixel);
    std::vector<LineEntry> even = guard_lines(), odd = guard_lines();
    const PIXEL_YC& L(int r, int c) const { return low[std::size_t(r) * kImageStride + c]; }
    const PIXEL_YC& R(int r, int c) const { return res[std::size_t(r) * kImageStride + c]; }

    static std::vector<LineEntry> guard_lines() {
        LineEntry g;
        for (int i = 0; i < 4; ++i) g.upper[i] = g.lower[i] = kGuard;
        return std::vector<LineEntry>(kLineEntries, g);
    }
};

using SplitFn = void (*)(const PIXEL_YC*, int, int, int, PIXEL_YC*, PIXEL_YC*, LineEntry*, LineEntry*);
struct SplitVariant {
    const char* name;
    SplitFn fn;
};
const SplitVariant kSplits[] = {{"sse2", band_split}, {"scalar", band_split_scalar}};

Bands run_split(SplitFn fn, const Picture& p) {
    Bands b;
    fn(p.pix.data(), p.w, p.h, p.stride, b.low.data(), b.res.data(), b.even.data(), b.odd.data());
    return b;
}

// Nothing outside the w x h corner of the images, nor past entry w - 1 of the LineBuffers.
::testing::AssertionResult only_corner_written(const Bands& b, int w, int h) {
    for (int r = 0; r < kImageRows; ++r)
        for (int c = 0; c < kImageStride; ++c) {
            if (r < h && c < w) continue;
            if (!same(b.L(r, c), kGuardPixel) || !same(b.R(r, c), kGuardPixel))
                return ::testing::AssertionFailure() << "stray write at row " << r << " column " << c;
        }
    for (int c = w; c < kLineEntries; ++c)
        for (const std::vector<LineEntry>* lines : {&b.even, &b.odd})
            for (int i = 0; i < 4; ++i)
                if ((*lines)[c].upper[i] != kGuard || (*lines)[c].lower[i] != kGuard)
                    return ::testing::AssertionFailure() << "stray LineBuffer write at entry " << c;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_bands(const Bands& a, const Bands& b, int w, int h) {
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            for (int ch = 0; ch < 3; ++ch) {
                const int la = channel(a.L(r, c), ch), lb = channel(b.L(r, c), ch);
                const int ra = channel(a.R(r, c), ch), rb = channel(b.R(r, c), ch);
                if (la != lb || ra != rb)
                    return ::testing::AssertionFailure() << "row " << r << " column " << c << " channel " << ch
                                                         << ": L " << la << " vs " << lb << ", R " << ra << " vs " << rb;
            }
    return ::testing::AssertionSuccess();
}

TEST(BandSplit, SimdMatchesScalarTwin) {
    struct Case {
        int w, h, stride, w0, h0;
    };
    const Case cases[] = {
        {16, 16, 16, 16, 16},   {32, 16, 48, 32, 16},   {16, 48, 16, 13, 37},     {720, 480, 720, 720, 480},
        {720, 480, 736, 720, 480}, {720, 480, 720, 718, 470}, {64, 32, 80, 50, 31},
    };
    for (const Case& cs : cases)
        for (Values kind : {Values::FullRange, Values::Video})
            for (std::uint32_t seed : {1u, 2u}) {
                SCOPED_TRACE(::testing::Message() << cs.w << "x" << cs.h << " stride " << cs.stride << " from " << cs.w0
                                                  << "x" << cs.h0 << (kind == Values::Video ? " video" : " full range")
                                                  << " seed " << seed);
                Picture p(cs.w, cs.h, cs.stride);
                fill_random(p, cs.w0, cs.h0, kind, seed);
                const std::vector<PIXEL_YC> before = p.pix;
                const Bands simd = run_split(band_split, p);
                const Bands twin = run_split(band_split_scalar, p);
                ASSERT_EQ(0, std::memcmp(before.data(), p.pix.data(), before.size() * sizeof(PIXEL_YC)))
                    << "picture written";
                ASSERT_TRUE(same_bands(simd, twin, cs.w, cs.h));
                ASSERT_TRUE(only_corner_written(simd, cs.w, cs.h));
                ASSERT_TRUE(only_corner_written(twin, cs.w, cs.h));
            }
}

TEST(BandSplit, FlatPictures) {
    struct Case {
        int value;
        int first_row;  // expectations hold in rows first_row .. last_row and columns first_col .. w-1-first_col
        int last_row_from_end;
        int first_col;
        int low, res;
    };
    const Case cases[] = {
        {-8192, 0, 1, 0, -2048, 0}, {-4, 0, 1, 0, -1, 0},       {0, 0, 1, 0, 0, 0}, {4, 0, 1, 0, 1, 0},
        {1024, 0, 1, 0, 256, 0},    {8188, 0, 1, 0, 2047, 0},   {2, 0, 1, 0, 0, 0},
        // From row 4 on the interior horizontal sum saturates: H = 32767 >> 2 = 8191.
        {16000, 6, 3, 1, 2047, 1953},
    };
    const int w = 48, h = 32;
    for (const Case& cs : cases) {
        Picture p(w, h, w);
        for (PIXEL_YC& px : p.pix) px = {std::int16_t(cs.value), std::int16_t(cs.value), std::int16_t(cs.value)};
        for (const SplitVariant& v : kSplits) {
            SCOPED_TRACE(::testing::Message() << v.name << " value " << cs.value);
            const Bands b = run_split(v.fn, p);
            for (int r = cs.first_row; r <= h - cs.last_row_from_end; ++r)
                for (int c = cs.first_col; c < w - cs.first_col; ++c)
                    for (int ch = 0; ch < 3; ++ch) {
                        ASSERT_EQ(channel(b.L(r, c), ch), cs.low) << "row " << r << " column " << c << " channel " << ch;
                        ASSERT_EQ(channel(b.R(r, c), ch), cs.res) << "row " << r << " column " << c << " channel " << ch;
                    }
        }
    }
}

// A bright luma pixel reaches L only in rows r - 2, r, r + 2 of its own field and columns
// c - 1 .. c + 1, and never the chroma.
TEST(BandSplit, BrightPixelStaysInItsField) {
    const int w = 48, h = 32;
    struct Pos {
        int r, c;
    };
    const Pos positions[] = {{11, 20}, {1, 5}, {4, 1}, {h - 1, w - 2}, {h - 3, w - 1}};
    Picture flat(w, h, w);
    for (PIXEL_YC& px : flat.pix) px = {1024, -300, 200};
    for (const SplitVariant& v : kSplits) {
        const Bands base = run_split(v.fn, flat);
        for (const Pos& pos : positions) {
            SCOPED_TRACE(::testing::Message() << v.name << " bright pixel at " << pos.r << "," << pos.c);
            Picture p = flat;
            p.at(pos.r, pos.c).y = 30000;
            const Bands b = run_split(v.fn, p);
            EXPECT_NE(b.L(pos.r, pos.c).y, base.L(pos.r, pos.c).y);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    for (int ch = 0; ch < 3; ++ch) {
                        const bool reached = ch == 0 && (r == pos.r - 2 || r == pos.r || r == pos.r + 2) &&
                                             c >= pos.c - 1 && c <= pos.c + 1;
                        if (reached) continue;
                        ASSERT_EQ(channel(b.L(r, c), ch), channel(base.L(r, c), ch))
                            << "row " << r << " column " << c << " channel " << ch;
                    }
        }
    }
}

// A ResidualImage whose lumas are random over the whole int16 range; chroma is noise too.
std::vector<PIXEL_YC> random_residual(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<PIXEL_YC> img(kImageRows * kImageStride);
    for (PIXEL_YC& px : img)
        px = {draw(rng, Values::FullRange, 0), draw(rng, Values::FullRange, 1), draw(rng, Values::FullRange, 2)};
    return img;
}

TEST(GatherFieldColumn, SimdMatchesScalarTwin) {
    const std::vector<PIXEL_YC> img = random_residual(11);
    AlignedFloats simd(4 + 256 + 4), twin(4 + 256 + 4);
    for (int h = 16; h <= kMaxHeight; h += 16)
        for (int first_row : {0, 1})
            for (int m : {0, 5, 719}) {
                const int n = h / 2, e = field_margin(h);
                SCOPED_TRACE(::testing::Message() << "h " << h << " n " << n << " e " << e << " row " << first_row
                                                  << " column " << m);
                for (int i = 0; i < 264; ++i) simd.get()[i] = twin.get()[i] = kGuardFloat;
                const PIXEL_YC* first = img.data() + first_row * kImageStride + m;
                gather_field_column(first, n, e, 2 * kImageStride, simd.get() + 4);
                gather_field_column_scalar(first, n, e, 2 * kImageStride, twin.get() + 4);
                for (int i = 0; i < 264; ++i) {
                    const bool guard = i < 4 || i >= 4 + 2 * e + n;
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(simd.get()[i]),
                              std::bit_cast<std::uint32_t>(guard ? kGuardFloat : twin.get()[i]))
                        << "position " << i - 4;
                }
            }
}

// Margins hold the edge line's residual as is, lines hold it at picture scale.
TEST(GatherFieldColumn, FieldLayout) {
    struct Case {
        int h, e, first_line, last_line;
    };
    const Case cases[] = {{480, 8, 8, 247}, {16, 124, 124, 131}, {240, 68, 68, 187}};
    std::vector<PIXEL_YC> img(kImageRows * kImageStride, PIXEL_YC{0, 12345, -12345});
    auto v = [](int r) { return 3 * r - 700; };
    const int m = 7;
    for (int r = 0; r < kMaxHeight; ++r) img[std::size_t(r) * kImageStride + m].y = std::int16_t(v(r));
    AlignedFloats out(512);
    for (const Case& cs : cases)
        for (auto gather : {gather_field_column, gather_field_column_scalar})
            for (int field : {0, 1}) {
                SCOPED_TRACE(::testing::Message() << "h " << cs.h << " field " << field);
                ASSERT_EQ(field_margin(cs.h), cs.e);
                const int n = cs.h / 2;
                gather(img.data() + field * kImageStride + m, n, cs.e, 2 * kImageStride, out.get() + 256 * field);
                const float* f = out.get() + 256 * field;
                for (int i = 0; i < 256; ++i) {
                    float want;
                    if (i < cs.first_line)
                        want = float(v(field));
                    else if (i <= cs.last_line)
                        want = 4.0f * float(v(2 * (i - cs.e) + field));
                    else
                        want = float(v(cs.h - 2 + field));
                    ASSERT_EQ(f[i], want) << "position " << i;
                }
                ASSERT_EQ(cs.last_line - cs.first_line + 1, n);
            }
}

// One plane row as built for one picture column, with the scalar twins of the kernels.
std::vector<float> reference_row(int kernel_set, const PIXEL_YC* residual, int m, int h) {
    AlignedFloats row(512), tmp(512);
    const int n = h / 2, e = field_margin(h);
    gather_field_column_scalar(residual + m, n, e, 2 * kImageStride, row.get());
    gather_field_column_scalar(residual + kImageStride + m, n, e, 2 * kImageStride, row.get() + 256);
    for (int len = 512; len >= 128; len /= 2) {
        (kernel_set == 0 ? wavelet_forward_step_scalar0 : wavelet_forward_step_scalar1)(row.get(), len, tmp.get());
        copy_floats_scalar(row.get(), tmp.get(), len);
    }
    return std::vector<float>(row.get(), row.get() + 512);
}

::testing::AssertionResult same_bits(const float* a, const std::vector<float>& b) {
    for (int i = 0; i < int(b.size()); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]))
            return ::testing::AssertionFailure() << "position " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

class PerKernelSet : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { skip_without_kernel_set(GetParam()); }
};

// analyse_frame: the band split into the slot's images, then one plane row per picture
// column between margin rows that repeat the first and last column.
TEST_P(PerKernelSet, AnalyseFrameBuildsThePlane) {
    const int kernel_set = GetParam();
    struct Case {
        int w, h, k;
    };
    const Case cases[] = {{720, 480, 40}, {16, 16, 392}, {720, 16, 40}, {16, 480, 392}, {352, 288, 224}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(::testing::Message() << cs.w << "x" << cs.h << " kernel set " << kernel_set);
        ASSERT_EQ(column_margin(cs.w), cs.k);
        Picture p(cs.w, cs.h, cs.w);
        fill_random(p, cs.w, cs.h, Values::FullRange, 21);
        Bands b;
        AlignedFloats plane(kPlaneFloats), column(kColumnFloats);
        for (std::size_t i = 0; i < kPlaneFloats; ++i) plane.get()[i] = kGuardFloat;
        analyse_frame(kernel_set, AnalysisSlot{b.low.data(), b.res.data(), plane.get()}, p.pix.data(), cs.w, cs.h, cs.w,
                      AnalysisScratch{b.even.data(), b.odd.data(), column.get()});
        const Bands twin = run_split(band_split_scalar, p);
        ASSERT_TRUE(same_bands(b, twin, cs.w, cs.h));

        auto row = [&](int i) { return plane.get() + std::size_t(i) * kPlaneStride; };
        for (int m = 0; m < cs.w; ++m) {
            const std::vector<float> want = reference_row(kernel_set, b.res.data(), m, cs.h);
            ASSERT_TRUE(same_bits(row(cs.k + m), want)) << "column " << m;
            if (m == 0) {
                for (int i = 0; i < cs.k; ++i) ASSERT_TRUE(same_bits(row(i), want)) << "margin row " << i;
            }
            if (m == cs.w - 1) {
                for (int i = cs.k + cs.w; i < kPlaneRows; ++i) ASSERT_TRUE(same_bits(row(i), want)) << "margin row " << i;
            }
        }
    }
}

// Only the residual's luma reaches the plane: zero luma under noisy chroma gives zeros.
TEST_P(PerKernelSet, ZeroResidualGivesZeroPlane) {
    const int kernel_set = GetParam();
    std::vector<PIXEL_YC> img = random_residual(5);
    for (PIXEL_YC& px : img) px.y = 0;
    AlignedFloats plane(kPlaneFloats), a(kColumnFloats), b(kColumnFloats);
    for (std::size_t i = 0; i < kPlaneFloats; ++i) plane.get()[i] = kGuardFloat;
    build_coef_plane(kernel_set, img.data(), 720, 480, plane.get(), a.get());
    horizontal_forward_level(kernel_set, plane.get(), a.get(), b.get());
    for (std::size_t i = 0; i < kPlaneFloats; ++i) ASSERT_EQ(plane.get()[i], 0.0f) << "row " << i / 512 << " position " << i % 512;
}

// Each of the 512 plane columns goes through one forward step of length 800 in place.
TEST_P(PerKernelSet, HorizontalLevelTransformsEveryColumn) {
    const int kernel_set = GetParam();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(-20000.0f, 20000.0f);
    AlignedFloats plane(kPlaneFloats), a(kColumnFloats), b(kColumnFloats);
    std::vector<float> before(kPlaneFloats);
    for (std::size_t i = 0; i < kPlaneFloats; ++i) plane.get()[i] = before[i] = value(rng);
    horizontal_forward_level(kernel_set, plane.get(), a.get(), b.get());
    AlignedFloats col(kColumnFloats), out(kColumnFloats);
    for (int j = 0; j < kPlaneStride; ++j) {
        for (int r = 0; r < kPlaneRows; ++r) col.get()[r] = before[std::size_t(r) * kPlaneStride + j];
        (kernel_set == 0 ? wavelet_forward_step_scalar0 : wavelet_forward_step_scalar1)(col.get(), kPlaneRows, out.get());
        for (int r = 0; r < kPlaneRows; ++r)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(plane.get()[std::size_t(r) * kPlaneStride + j]),
                      std::bit_cast<std::uint32_t>(out.get()[r]))
                << "column " << j << " row " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, PerKernelSet, ::testing::Values(0, 1));

}  // namespace
