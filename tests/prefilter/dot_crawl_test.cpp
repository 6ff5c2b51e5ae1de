// Dot-crawl reduction: the odd-phase kernels' forms against the portable ones and the wavelet steps,
// the pattern zeroing, the write-back decision and the column filter on whole pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/layout.h"
#include "pipeline/kernels.h"
#include "prefilter/dot_crawl.h"
#include "prefilter/dot_crawl_kernels.h"
#include "support/kernel_check.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using namespace quenlor;

using quenlor::testing::check_forms;
using quenlor::testing::first_difference;
using quenlor::testing::for_each_table;
using Guarded = quenlor::testing::GuardedBuffer<float>;

// Random values spread over magnitudes, with exact zeros, negative zeros and 16-bit extremes.
void fill_random(float* x, int n, std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 9), exponent(-20, 17);
    for (int i = 0; i < n; ++i) {
        switch (kind(rng)) {
            case 0:
                x[i] = 0.0f;
                break;
            case 1:
                x[i] = -0.0f;
                break;
            case 2:
                x[i] = (i & 1) ? 32767.0f : -32768.0f;
                break;
            default:
                x[i] = std::ldexp(unit(rng), exponent(rng));
                break;
        }
    }
}

TEST(DotCrawlKernels, OddAnalysisFormsMatchPortableForm) {
    check_forms(
        init_dot_crawl_kernels, [](const DotCrawlKernels& k) { return k.analysis; },
        [](OddLowpassAnalysisFn form, OddLowpassAnalysisFn portable) {
            std::mt19937 rng = quenlor::testing::test_rng(11);
            for (int n : {16, 512})
                for (int trial = 0; trial < 50; ++trial) {
                    Guarded x(n), got(n / 2), want(n / 2);
                    fill_random(x.data(), n, rng);
                    form(x.data(), n, got.data());
                    portable(x.data(), n, want.data());
                    ASSERT_EQ(first_difference(got.data(), want.data(), n / 2), "")
                        << "length " << n << " trial " << trial;
                    ASSERT_EQ(got.broken_guard(), "") << "length " << n;
                    ASSERT_EQ(x.broken_guard(), "") << "length " << n;
                }
        });
}

TEST(DotCrawlKernels, OddSynthesisFormsMatchPortableForm) {
    check_forms(
        init_dot_crawl_kernels, [](const DotCrawlKernels& k) { return k.synthesis; },
        [](OddLowpassSynthesisFn form, OddLowpassSynthesisFn portable) {
            std::mt19937 rng = quenlor::testing::test_rng(12);
            for (int m : {8, 256})
                for (int trial = 0; trial < 50; ++trial) {
                    Guarded a(m), got(2 * m), want(2 * m);
                    fill_random(a.data(), m, rng);
                    form(a.data(), m, got.data());
                    portable(a.data(), m, want.data());
                    ASSERT_EQ(first_difference(got.data(), want.data(), 2 * m), "")
                        << "half-length " << m << " trial " << trial;
                    ASSERT_EQ(got.broken_guard(), "") << "half-length " << m;
                }
        });
}

// The analysis is the approximation half of a forward step on the input advanced by one
// sample; the summation orders differ only in the last four outputs.
TEST(DotCrawlKernels, OddAnalysisIsForwardStepOneSampleLater) {
    constexpr int n = 512;
    std::mt19937 rng = quenlor::testing::test_rng(13);
    std::uniform_real_distribution<float> value(-2000.0f, 2000.0f);
    alignas(16) float x[n], shifted[n], odd[n / 2], ref[n];
    for (float& v : x) v = value(rng);
    for (int i = 0; i < n; ++i) shifted[i] = x[(i + 1) % n];
    using Scalar = void (*)(const float*, int, float*);
    const Scalar odd_twin[2] = {odd_lowpass_analysis_scalar0, odd_lowpass_analysis_scalar1};
    const Scalar forward_twin[2] = {wavelet_forward_step_scalar0, wavelet_forward_step_scalar1};
    for (int set : {0, 1}) {
        odd_twin[set](x, n, odd);
        forward_twin[set](shifted, n, ref);
        for (int k = 0; k < n / 2 - 4; ++k) ASSERT_EQ(odd[k], ref[k]) << "set " << set << " k " << k;
        for (int k = n / 2 - 4; k < n / 2; ++k) EXPECT_NEAR(odd[k], ref[k], 1e-3) << "set " << set << " k " << k;
    }
}

// The synthesis is an inverse step with all detail values 0, delayed by one sample.
TEST(DotCrawlKernels, OddSynthesisIsDelayedInverseStep) {
    constexpr int m = 256;
    std::mt19937 rng = quenlor::testing::test_rng(14);
    std::uniform_real_distribution<float> value(-2000.0f, 2000.0f);
    alignas(16) float c[2 * m] = {}, y[2 * m], ref[2 * m];
    for (int j = 0; j < m; ++j) c[j] = value(rng);
    odd_lowpass_synthesis_scalar(c, m, y);
    wavelet_inverse_step_scalar(c, m, ref);
    for (int i = 0; i < 2 * m; ++i) ASSERT_NEAR(y[i], ref[(i + 2 * m - 1) % (2 * m)], 1e-3) << "i " << i;
}

// A band of 1000s (no alternation anywhere) with a run written at position 10.
struct RunCase {
    const char* name;
    std::vector<float> run;
    std::vector<int> zeroed;
};

TEST(DotCrawl, ZeroAlternatingRuns) {
    const RunCase cases[] = {
        {"alternating run of five", {100, -100, 100, -100, 100}, {10, 14}},
        {"opposite-sign difference 750", {100, -650, 100, -100, 100}, {}},
        {"same-sign difference 150", {100, -100, 250, -100, 100}, {}},
        {"zero counts as positive", {100, -100, 0, -100, 100}, {10, 14}},
        {"negative zero counts as negative", {100, -100, -0.0f, -100, 100}, {}},
        // Each test reads the band before zeroing, so a long run is zeroed from end to end.
        {"alternating run of nine",
         {100, -100, 100, -100, 100, -100, 100, -100, 100},
         {10, 11, 12, 13, 14, 15, 16, 17, 18}},
    };
    for (const RunCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        std::vector<float> b(256, 1000.0f), o(256, 5.0f);
        std::copy(rc.run.begin(), rc.run.end(), b.begin() + 10);
        zero_alternating_runs(b.data(), o.data(), 256);
        for (int j = 0; j < 256; ++j) {
            const bool zero = std::find(rc.zeroed.begin(), rc.zeroed.end(), j) != rc.zeroed.end();
            EXPECT_EQ(std::bit_cast<std::uint32_t>(o[j]), std::bit_cast<std::uint32_t>(zero ? 0.0f : b[j]))
                << "j " << j;
        }
    }
}

TEST(DotCrawl, WriteBackDecision) {
    struct Case {
        int c, f, p, n, l, r;
        bool writes;
    };
    const Case cases[] = {
        {300, 260, 330, 250, 300, 240, true},   // differences 40, 30, 50 and 0, 60
        {300, 260, 330, 250, 300, 270, false},  // neither neighbour beyond 40
        {300, 280, 330, 250, 300, 240, false},  // rebuilt value exactly 20 away
        {300, 260, 320, 250, 300, 240, false},  // previous frame exactly 20 away
        {300, 260, 330, 280, 300, 240, false},  // next frame exactly 20 away
        {300, 260, 330, 250, 241, 300, true},   // left neighbour beyond 40 suffices
        {300, 260, 330, 250, 340, 260, false},  // both neighbours exactly 40 away
        {-300, -260, -330, -250, -300, -240, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(dot_crawl_writes_back(k.c, k.f, k.p, k.n, k.l, k.r), k.writes)
            << k.c << " " << k.f << " " << k.p << " " << k.n << " " << k.l << " " << k.r;
}

// Three pictures of w x h in a larger host allocation, and the column buffers.
struct Frames {
    static constexpr int kStride = 80;
    int w, h;
    std::vector<PIXEL_YC> prev, cur, next;
    Guarded columns{3 * kColumnFloats};

    Frames(int w_, int h_)
        : w(w_),
          h(h_),
          prev(std::size_t(kStride) * (h_ + 2)),
          cur(prev.size()),
          next(prev.size()) {}
    PIXEL_YC& at(std::vector<PIXEL_YC>& f, int x, int y) { return f[std::size_t(y) * kStride + x]; }

    // Luma of every picture from fn(picture, x, y); chroma and the area beyond w x h random.
    template <class Fn>
    void fill(Fn fn) {
        std::mt19937 rng = quenlor::testing::test_rng(5);
        std::uniform_int_distribution<int> any(-32768, 32767);
        std::vector<PIXEL_YC>* pics[3] = {&prev, &cur, &next};
        for (int i = 0; i < 3; ++i)
            for (int y = 0; y < h + 2; ++y)
                for (int x = 0; x < kStride; ++x) {
                    PIXEL_YC& p = at(*pics[i], x, y);
                    const bool inside = x < w && y < h;
                    p.y = static_cast<std::int16_t>(inside ? fn(i, x, y) : any(rng));
                    p.cb = static_cast<std::int16_t>(any(rng));
                    p.cr = static_cast<std::int16_t>(any(rng));
                }
    }
    void run(const Kernels& k, bool ends = false) {
        reduce_dot_crawl(k.dot_crawl, k.wavelet, ends ? cur.data() : prev.data(), {cur.data(), w, h, kStride},
                         ends ? cur.data() : next.data(), columns.data());
        EXPECT_EQ(columns.broken_guard(), "") << "the ColumnBuffers were overrun";
    }
};

// Empty when the pictures agree bit for bit, otherwise where they first differ.
std::string pixel_difference(const std::vector<PIXEL_YC>& a, const std::vector<PIXEL_YC>& b) {
    if (a.size() != b.size()) return "sizes differ";
    return first_difference(a.data(), b.data(), int(a.size()));
}

// Steep vertical content: a rebuilt value one line off would be 25 or more away.
int ramp(int x, int y) { return 200 + 25 * y + 150 * (x % 3) + (y * y) / 97; }

// Dot crawl: a vertical pattern of period four lines, amplitude 60, in opposite phase in
// neighbouring columns, on the ramp; the neighbouring frames hold the ramp alone.
int crawl(int picture, int x, int y) {
    if (picture != 1) return ramp(x, y);
    const int sign = (((y >> 1) + x) & 1) ? -1 : 1;
    return ramp(x, y) + 60 * sign;
}

TEST(DotCrawl, ReducesTheCrawlPatternAndTouchesNothingElse) {
    for_each_table(init_kernels, [](const Kernels& k, KernelSet) {
        Frames fr(48, 32);
        fr.fill(crawl);
        const auto prev = fr.prev, next = fr.next, before = fr.cur;
        fr.run(k);
        // Away from the top and bottom, where the column's padding meets the pattern, every
        // pixel of columns 1.. returns to the ramp.
        for (int y = 2; y < fr.h - 2; ++y)
            for (int x = 1; x < fr.w; ++x) ASSERT_LE(std::abs(fr.at(fr.cur, x, y).y - ramp(x, y)), 20) << x << "," << y;
        // Column 0 compares with column 1 on both sides: 30 apart where the pattern is up
        // (kept), 270 apart where it is down (rewritten).
        for (int y = 2; y < fr.h - 2; ++y) {
            const int v = fr.at(fr.cur, 0, y).y;
            if (crawl(1, 0, y) > ramp(0, y))
                EXPECT_EQ(v, crawl(1, 0, y)) << "row " << y;
            else
                EXPECT_LE(std::abs(v - ramp(0, y)), 20) << "row " << y;
        }
        EXPECT_EQ(pixel_difference(fr.prev, prev), "");
        EXPECT_EQ(pixel_difference(fr.next, next), "");
        for (std::size_t i = 0; i < before.size(); ++i) {
            const bool inside = int(i % Frames::kStride) < fr.w && int(i / Frames::kStride) < fr.h;
            ASSERT_EQ(fr.cur[i].cb, before[i].cb) << i;
            ASSERT_EQ(fr.cur[i].cr, before[i].cr) << i;
            if (!inside) {
                ASSERT_EQ(fr.cur[i].y, before[i].y) << i;
            }
        }
    });
}

// The two steps that can be cut, columns rebuilt in ranges of their own (in an order of their
// own), then rows written back in ranges, give what the column-by-column filter gives, where the
// pattern makes the write-back read rewritten left neighbours.
TEST(DotCrawl, RebuiltColumnsThenRowsGiveTheSameFrame) {
    for_each_table(init_kernels, [](const Kernels& k, KernelSet) {
        Frames whole(48, 32), cut(48, 32);
        whole.fill(crawl);
        cut.fill(crawl);
        whole.run(k);
        std::vector<std::int16_t> rebuilt(std::size_t(kMaxWidth) * kMaxHeight);
        const ConstPictureView source{cut.cur.data(), cut.w, cut.h, Frames::kStride};
        for (int x = 32; x >= 0; x -= 16)
            rebuild_dot_crawl_columns(k.dot_crawl, k.wavelet, source, rebuilt.data(), cut.columns.data(), x, x + 16);
        EXPECT_EQ(cut.columns.broken_guard(), "");
        for (int r = 16; r >= 0; r -= 16)
            write_back_dot_crawl_rows(cut.prev.data(), {cut.cur.data(), cut.w, cut.h, Frames::kStride},
                                      cut.next.data(), rebuilt.data(), r, r + 16);
        EXPECT_EQ(pixel_difference(cut.cur, whole.cur), "");
    });
}

TEST(DotCrawl, FirstAndLastFrameUnchanged) {
    for_each_table(init_kernels, [](const Kernels& k, KernelSet) {
        Frames fr(48, 32);
        fr.fill(crawl);
        const auto before = fr.cur;
        fr.run(k, /*ends=*/true);
        EXPECT_EQ(pixel_difference(fr.cur, before), "");
    });
}

// Smooth vertical content that stands out from both neighbouring frames and from its
// horizontal neighbours: only the rebuilt value could change it, and it differs by rounding.
TEST(DotCrawl, FrameWithoutPatternUnchanged) {
    for_each_table(init_kernels, [](const Kernels& k, KernelSet) {
        Frames fr(64, 480);
        fr.fill([](int picture, int x, int y) { return ramp(x, y) + (picture == 1 ? 0 : picture == 0 ? 100 : -100); });
        const auto before = fr.cur;
        fr.run(k);
        EXPECT_EQ(pixel_difference(fr.cur, before), "");
    });
}

}  // namespace
