// Running the plug-in file on small clips and comparing whole output frames: shared by the
// tests of how far the filter reaches and of the tiled runner.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/plugin_host.h"
#include "support/test_clip.h"

namespace quenlor::testing {

// Starts the plug-in under a QUENLOR_CPU value (read by func_init; empty: the caller's).
template <class Host>
void init_under(Host& host, const std::string& cpu) {
    const char* old = std::getenv("QUENLOR_CPU");
    const std::string saved = old ? old : "";
    if (!cpu.empty()) setenv("QUENLOR_CPU", cpu.c_str(), 1);
    host.init();
    if (old)
        setenv("QUENLOR_CPU", saved.c_str(), 1);
    else
        unsetenv("QUENLOR_CPU");
}

// The visible w x h pixels of a picture with rows `stride` apart, rows w apart.
inline std::vector<PIXEL_YC> visible(const PIXEL_YC* picture, int stride, int w, int h) {
    std::vector<PIXEL_YC> out(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[std::size_t(y) * w + x] = picture[std::size_t(y) * stride + x];
    return out;
}

inline bool same_pixel(const PIXEL_YC& a, const PIXEL_YC& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

// A noisy moving gradient with patches of dot crawl (luma alternating from row to row, the
// phase moving each frame), so that every pre-filter finds something to change.
inline void fill_crawling(MemoryClip& clip, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> jitter(-120, 120);
    for (int n = 0; n < clip.frame_count(); ++n)
        for (int y = 0; y < clip.height(); ++y)
            for (int x = 0; x < clip.width(); ++x) {
                PIXEL_YC& p = clip.at(n, x, y);
                const int dots = (x / 8 + y / 24) % 3 != 0 ? 0 : ((y + n) & 1) ? 90 : -90;
                p.y = static_cast<std::int16_t>(1200 + (x * 13 + y * 7 + n * 5) % 1600 + jitter(rng) + dots);
                p.cb = static_cast<std::int16_t>((x * 5 - y * 3) % 900 + jitter(rng) / 2);
                p.cr = static_cast<std::int16_t>((y * 4 + n * 9) % 900 - 400 + jitter(rng) / 2);
            }
}

}  // namespace quenlor::testing
