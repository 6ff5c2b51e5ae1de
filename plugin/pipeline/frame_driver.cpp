#include "pipeline/frame_driver.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "lowband/lowband_colour.h"
#include "pipeline/analysis_cache.h"
#include "pipeline/slices.h"
#include "prefilter/cross_colour.h"
#include "prefilter/dot_crawl.h"
#include "prefilter/ringing.h"
#include "temporal/temporal_filter.h"
#include "wavelet/analysis.h"
#include "wavelet/synthesis.h"

namespace quenlor {
namespace {

// The host's record reads the padded size while the window's frames are fetched (the only
// time the host's services are called), and the host's own size again on every way out.
class PaddedSize {
public:
    // The initialisers save the host's size before the body overwrites it.
    PaddedSize(FILTER_PROC_INFO* fpip, int w, int h) : fpip_(fpip), w0_(fpip->w), h0_(fpip->h) {
        fpip->w = w;
        fpip->h = h;
    }
    ~PaddedSize() {
        fpip_->w = w0_;
        fpip_->h = h0_;
    }
    PaddedSize(const PaddedSize&) = delete;
    PaddedSize& operator=(const PaddedSize&) = delete;

private:
    FILTER_PROC_INFO* fpip_;
    int w0_, h0_;
};

// How each stage is cut into slices: a fixed cut of its rows, columns or blocks, whatever the
// number of threads. Stages that walk ColumnBuffers or LineBuffers use their slice's own.
constexpr int kSliceRows = 16;        // copies, pre-filters working along rows, low band and colour
constexpr int kDotCrawlColumns = 16;  // columns rebuilt by one dot-crawl slice
static_assert(kMaxHeight / kSliceRows <= kSliceScratchSets && kMaxWidth / kDotCrawlColumns <= kSliceScratchSets);
static_assert(coef_plane_blocks(kMaxWidth) <= kSliceScratchSets && output_blocks(kMaxWidth) <= kSliceScratchSets);
static_assert(kTemporalBaseStrips <= kSliceScratchSets);

// The filter's own copy of a picture the host lent: its w0 x h0 pixels, padded to w x h as the
// stages read it (rows h0.. repeat row h0 - 1, then columns w0.. repeat column w0 - 1). Only
// this reads a lent picture, and only inside w0 x h0; the pre-filters rewrite the copy, so the
// host's picture is never written and a host that lends it again gets it back unchanged. The
// rows are copied in slices, each row from the lent row it repeats.
PictureView take_input(const SliceRunner& slices, const PIXEL_YC* lent, int lent_stride, PIXEL_YC* own, int w0, int h0,
                       int w, int h) {
    const PictureView copy{own, w, h, kInputStride};
    slices.run(slice_count(h, kSliceRows), [&](int s) {
        const SliceRange r = slice_range(s, h, kSliceRows);
        for (int y = r.begin; y < r.end; ++y) {
            PIXEL_YC* row = copy.row(y);
            std::memcpy(row, lent + static_cast<std::ptrdiff_t>(std::min(y, h0 - 1)) * lent_stride,
                        sizeof(PIXEL_YC) * w0);
            for (int x = w0; x < w; ++x) row[x] = row[w0 - 1];
        }
    });
    return copy;
}

void reduce_dot_crawl_sliced(const QuenlorState& st, const SliceRunner& slices, const PIXEL_YC* previous,
                             PictureView current, const PIXEL_YC* next) {
    const Kernels& k = st.kernels;
    const ConstPictureView source{current.data, current.w, current.h, current.stride};
    slices.run(slice_count(current.w, kDotCrawlColumns), [&](int s) {
        const SliceRange x = slice_range(s, current.w, kDotCrawlColumns);
        rebuild_dot_crawl_columns(k.dot_crawl, k.wavelet, source, st.mem.rebuilt_luma, st.mem.slice_column(s), x.begin,
                                  x.end);
    });
    slices.run(slice_count(current.h, kSliceRows), [&](int s) {
        const SliceRange r = slice_range(s, current.h, kSliceRows);
        write_back_dot_crawl_rows(previous, current, next, st.mem.rebuilt_luma, r.begin, r.end);
    });
}

// Brings frame d into slot d mod 10: fetch, pre-filters, analysis, then the key. The host's
// pictures are w0 x h0; the copies are analysed over the padded size w x h. Returns false when
// the host hands out no picture. The host's services are called here, on the host's thread;
// the slices only compute.
bool analyse_window_frame(QuenlorState& st, FILTER* fp, FILTER_PROC_INFO* fpip, int d, int w0, int h0, int w, int h,
                          const SliceRunner& slices) {
    const Kernels& k = st.kernels;
    const EXFUNC* ex = fp->exfunc;
    // Fetches frame n and copies it into the input picture of `role`; null when the host has none.
    auto fetch = [&](int n, int role) -> PIXEL_YC* {
        const PIXEL_YC* lent = ex->get_ycp_filtering_cache(fp, fpip->editp, n);
        if (lent == nullptr) return nullptr;
        return take_input(slices, lent, fpip->max_w, st.mem.input[role], w0, h0, w, h).data;
    };
    ex->set_ycp_filtering_cache_size(fp, fpip->max_w, fpip->max_h, 3, 0);
    PIXEL_YC* current;
    if (check_on(fp->check[kCheckDotCrawl])) {
        // Neighbours outside the clip are not requested; the current picture stands in.
        PIXEL_YC* previous = d - 1 >= 0 ? fetch(d - 1, WorkingMemory::kPreviousInput) : nullptr;
        current = fetch(d, WorkingMemory::kCurrentInput);
        PIXEL_YC* next = d + 1 < fpip->frame_n ? fetch(d + 1, WorkingMemory::kNextInput) : nullptr;
        if (current == nullptr) return false;
        reduce_dot_crawl_sliced(st, slices, previous ? previous : current, {current, w, h, kInputStride},
                                next ? next : current);
    } else {
        current = fetch(d, WorkingMemory::kCurrentInput);
        if (current == nullptr) return false;
    }
    PictureView working{current, w, h, kInputStride};
    if (check_on(fp->check[kCheckCrossColour])) {
        working = {fpip->ycp_temp, w, h, fpip->max_w};
        const ConstPictureView source{current, w, h, kInputStride};
        const PictureView temp = working;
        const int cce_cl = slider_value(fp->track, kTrackCceCl);
        slices.run(slice_count(h, kSliceRows), [&](int s) {
            const SliceRange r = slice_range(s, h, kSliceRows);
            reduce_cross_colour_rows(source, temp, cce_cl, r.begin, r.end);
        });
    }
    if (st.params.ringing_enabled) {
        const PictureView picture = working;
        slices.run(slice_count(h, kSliceRows), [&](int s) {
            const SliceRange r = slice_range(s, h, kSliceRows);
            reduce_ringing({picture.row(r.begin), w, r.end - r.begin, picture.stride}, st.params.ring_level,
                           st.ring_tables, st.mem.slice_column(s, 0), st.mem.slice_column(s, 1));
        });
    }
    const AnalysisSlot slot = st.slot(slot_of(d));
    const PictureView picture = working;
    slices.run(slice_count(h, kBandSplitSliceRows), [&](int s) {
        const SliceRange r = slice_range(s, h, kBandSplitSliceRows);
        k.band_split.band_split_rows(picture.data, w, h, picture.stride, slot.lowband, slot.residual,
                                     st.mem.slice_line_even(s), st.mem.slice_line_odd(s), r.begin, r.end);
    });
    slices.run(coef_plane_blocks(w), [&](int s) {
        build_coef_plane_blocks(k.plane, k.wavelet, slot.residual, w, h, slot.plane, st.mem.slice_column(s), s, s + 1);
    });
    slices.run(kColumnStrips, [&](int s) { horizontal_forward_strips(k.wavelet, slot.plane, s, s + 1); });
    st.cache.store(d);
    return true;
}

}  // namespace

void write_black_frame(FILTER_PROC_INFO* fpip) {
    // A negative height would turn into a huge size_t in the product below.
    if (fpip->h <= 0) return;
    std::memset(fpip->ycp_edit, 0, sizeof(PIXEL_YC) * static_cast<std::size_t>(fpip->max_w) * fpip->h);
}

// Needs w0 and h0 of at least 1, since it reads row h0 - 1 and column w0 - 1. Rows go first: the
// column loop then covers the new rows as well and fills the corner. With w0 = 6 and w = 8,
// columns 6 and 7 take column 5.
void pad_picture(PIXEL_YC* picture, int stride, int w0, int h0, int w, int h) {
    const PIXEL_YC* last_row = picture + static_cast<std::ptrdiff_t>(h0 - 1) * stride;
    for (int y = h0; y < h; ++y)
        std::memcpy(picture + static_cast<std::ptrdiff_t>(y) * stride, last_row, sizeof(PIXEL_YC) * w0);
    for (int y = 0; y < h; ++y) {
        PIXEL_YC* row = picture + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = w0; x < w; ++x) row[x] = row[w0 - 1];
    }
}

void process_frame(QuenlorState& st, FILTER* fp, FILTER_PROC_INFO* fpip) {
    const int w0 = fpip->w, h0 = fpip->h;
    if (h0 > kMaxHeight || w0 > kMaxWidth || st.processor_mode == 0 || !st.memory_ok || w0 <= 0 || h0 <= 0) {
        write_black_frame(fpip);
        return;
    }
    const int w = padded_size(w0), h = padded_size(h0);
    // Every stage works inside the host's pictures; a host with smaller ones gets black.
    if (w > fpip->max_w || h > fpip->max_h) {
        write_black_frame(fpip);
        return;
    }
    const Kernels& k = st.kernels;
    // ycp_edit is not padded: no stage reads it, and the output step writes all w x h of it.
    const PictureView edit{fpip->ycp_edit, w, h, fpip->max_w};

    const FilterParams& p = st.params;
    const int r = fpip->frame;
    const SliceRunner slices(fp->exfunc);
    bool fetched = true;
    {
        const PaddedSize padded(fpip, w, h);
        for (int i = -p.radius; i <= p.radius && fetched; ++i) {
            const int d = r + i;
            if (d < 0 || d >= fpip->frame_n || st.cache.holds(d)) continue;
            fetched = analyse_window_frame(st, fp, fpip, d, w0, h0, w, h, slices);
        }
    }
    if (!fetched) {
        write_black_frame(fpip);
        return;
    }

    const float* slot_planes[kSlotCount];
    AnalysisSlot slots[kSlotCount];
    for (int s = 0; s < kSlotCount; ++s) {
        slot_planes[s] = st.mem.coef_plane(s);
        slots[s] = st.slot(s);
    }
    float* result = st.mem.result_plane();
    // The temporal filter (into the result plane) and the low band (into ycp_temp) read only
    // the slots: one dispatch holds the slices of both, the low band's (the larger) first.
    const PictureView base{fpip->ycp_temp, w, h, fpip->max_w};
    const LowbandColourParams colour{p.lowband_threshold_y, p.lowband_threshold_c, p.gain_y, p.gain_cb,
                                     p.gain_cr,           p.hue_sin,           p.hue_cos};
    const int frame_n = fpip->frame_n;
    const int lowband_slices = slice_count(h, kSliceRows);
    slices.run(lowband_slices + kTemporalPieces, [&](int s) {
        if (s < lowband_slices) {
            const SliceRange rows = slice_range(s, h, kSliceRows);
            lowband_colour_rows(k.lowband, p.radius, r, frame_n, base, colour, slots, rows.begin, rows.end);
            return;
        }
        const int piece = s - lowband_slices;
        temporal_filter_piece(k.temporal, p.radius, r, result, slot_planes, st.cache.keys, p.level_threshold_y,
                              p.base_threshold_y, p.anime_mode != 0, st.mem.slice_column(piece), piece);
    });
    slices.run(kColumnStrips, [&](int s) { horizontal_inverse_strips(k.wavelet, result, s, s + 1); });
    // A block of picture columns needs only its own plane rows rebuilt before it is written.
    slices.run(output_blocks(w), [&](int s) {
        const SliceRange m = slice_range(s, w, kOutputBlock);
        vertical_inverse_columns(k.wavelet, result, w, st.mem.slice_column(s), m.begin, m.end);
        synthesize_output_blocks(k.convert, base.data, edit, p.residual_gain_y, p.offset_y, p.interpolate_411 != 0,
                                 result, st.mem.chroma_curve, s, s + 1);
    });
}

}  // namespace quenlor
