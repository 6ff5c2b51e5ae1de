/*
 * Filters each luma row in place: samples far from their low-pass value are first replaced by it,
 * then the band-pass of that limited row is subtracted from the original samples.
 * build_ringing_tables must have filled the tables beforehand. The float rows x and y are
 * overwritten for every picture row, so concurrent calls need separate ones.
 */
#include "prefilter/ringing.h"

#include <cmath>
#include <numbers>

namespace quenlor {
namespace {

// Normalised 9-tap low pass with cutoff v/1440; the centre tap is 1, blending the truncated
// sinc with the identity.
void lowpass_table(int v, double out[9]) {
    const double f = static_cast<double>(v) * (1.0 / 1440.0);
    double t[5];
    // For v = 0 every sine is 0, leaving the identity filter.
    t[0] = 1.0;
    for (int n = 1; n <= 4; ++n) t[n] = std::sin((n * f) * (2.0 * std::numbers::pi)) / (n * std::numbers::pi);
    double s = 1.0;
    for (int n = 1; n <= 4; ++n) s = s + 2.0 * t[n];
    for (int k = -4; k <= 4; ++k) out[k + 4] = t[k < 0 ? -k : k] / s;
}

}  // namespace

void build_ringing_tables(RingingTables& tables, std::int16_t lower, std::int16_t upper, std::int16_t smooth) {
    double lo[9], hi[9], sm[9];
    lowpass_table(lower, lo);
    lowpass_table(upper, hi);
    lowpass_table(smooth, sm);
    for (int k = 0; k < 9; ++k) {
        const float a = static_cast<float>(lo[k]);
        // Both tables sum to 1, so their difference sums to about 0 and flat luma passes nearly
        // unchanged.
        tables.bandpass[k] = static_cast<float>(hi[k] - static_cast<double>(a));
        tables.lowpass[k] = static_cast<float>(sm[k]);
    }
}

void reduce_ringing(PictureView picture, float ring_level, const RingingTables& tables, RingingRows& rows) {
    reduce_ringing(picture, ring_level, tables, rows.x, rows.y);
}

void reduce_ringing(PictureView picture, float ring_level, const RingingTables& tables, float* x, float* y) {
    const int w = picture.w, h = picture.h;
    for (int r = 0; r < h; ++r) {
        PIXEL_YC* row = picture.row(r);
        for (int i = 0; i < w; ++i) x[i] = static_cast<float>(row[i].y);
        // The band-pass at i = 4 reads y[0..3], so the ends must be filled although their pixels
        // are never rewritten. Needs w of at least 4.
        for (int i = 0; i < 4; ++i) {
            y[i] = x[i];
            y[w - 1 - i] = x[w - 1 - i];
        }
        for (int i = 4; i < w - 4; ++i) {
            double acc = 0.0;
            for (int k = -4; k <= 4; ++k) acc += static_cast<double>(tables.lowpass[k + 4]) * static_cast<double>(x[i + k]);
            const float low = static_cast<float>(acc);
            const float d = x[i] - low;
            // At level 20, a sample of 200 with low 150 enters y as 150.
            y[i] = std::fabs(d) > ring_level ? low : x[i];
        }
        // A separate pass, because each output needs y up to i + 4.
        for (int i = 4; i < w - 4; ++i) {
            double acc = 0.0;
            for (int k = -4; k <= 4; ++k) acc += static_cast<double>(tables.bandpass[k + 4]) * static_cast<double>(y[i + k]);
            const double v = static_cast<double>(x[i]) - acc;
            // The cast drops the fraction: 99.7 is stored as 99.
            row[i].y = static_cast<std::int16_t>(static_cast<std::int32_t>(v));
        }
    }
}

}  // namespace quenlor
