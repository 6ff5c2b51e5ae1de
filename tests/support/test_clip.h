// Small synthetic clips and helpers shared by the tests that drive the plug-in file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/plugin_host.h"
#include "support/record_names.h"

namespace quenlor::testing {

// A clip held in memory: frame n is pixels[n], w x h pixels, rows w apart. With lending on, it
// lends each frame as a padded picture of its own (made at the first request, each of exactly
// the size asked for), as the program's reader does.
class MemoryClip : public app::ClipSource {
public:
    MemoryClip(int w, int h, int frames) : w_(w), h_(h), frames_(frames, std::vector<PIXEL_YC>(std::size_t(w) * h)) {}
    int width() const override { return w_; }
    int height() const override { return h_; }
    int frame_count() const override { return static_cast<int>(frames_.size()); }
    void read_frame(int n, PIXEL_YC* dst, int stride) override {
        ++frames_read_;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) dst[std::size_t(y) * stride + x] = frames_[n][std::size_t(y) * w_ + x];
    }
    void set_lending(bool on) {
        lends_ = on;
        padded_.clear();
    }
    const PIXEL_YC* lend_frame(int n, int stride, int rows) override {
        if (!lends_) return nullptr;
        padded_.resize(frames_.size());
        std::unique_ptr<PIXEL_YC[]>& p = padded_[std::size_t(n)];
        if (!p) {
            p.reset(new PIXEL_YC[std::size_t(stride) * rows]);
            for (int y = 0; y < h_; ++y)
                std::copy_n(frames_[n].data() + std::size_t(y) * w_, w_, p.get() + std::size_t(y) * stride);
            app::replicate_edges(p.get(), stride, rows, w_, h_);
        }
        return p.get();
    }
    int lend_span() const override { return lends_ ? frame_count() : 0; }
    // Calls of read_frame so far.
    int frames_read() const { return frames_read_; }
    PIXEL_YC& at(int n, int x, int y) { return frames_[n][std::size_t(y) * w_ + x]; }

    // Noisy moving gradient: luma 0..4096, chroma -2048..2048, deterministic per seed.
    void fill_noisy(std::uint32_t seed, int noise = 120) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> jitter(-noise, noise);
        for (int n = 0; n < frame_count(); ++n)
            for (int y = 0; y < h_; ++y)
                for (int x = 0; x < w_; ++x) {
                    PIXEL_YC& p = at(n, x, y);
                    p.y = static_cast<std::int16_t>(200 + ((x * 13 + y * 7 + n * 5) % 3600) + jitter(rng));
                    p.cb = static_cast<std::int16_t>(((x * 5 - y * 3) % 1500) + jitter(rng) / 2);
                    p.cr = static_cast<std::int16_t>(((y * 4 + n * 9) % 1500) - 700 + jitter(rng) / 2);
                }
    }

private:
    int w_, h_;
    std::vector<std::vector<PIXEL_YC>> frames_;
    bool lends_ = false;
    std::vector<std::unique_ptr<PIXEL_YC[]>> padded_;
    int frames_read_ = 0;
};

// The value of the slider or check box that the plug-in's record names `name`, so that tests
// say which setting they change; throws when the record has no such name.
inline int& track_value(app::PluginHost& host, std::string_view name) {
    const FILTER_DLL& r = host.record();
    for (int i = 0; i < r.track_n; ++i)
        if (name == r.track_name[i]) return host.track()[i];
    throw std::invalid_argument("the record has no slider named " + std::string(name));
}
inline int& check_value(app::PluginHost& host, std::string_view name) {
    const FILTER_DLL& r = host.record();
    for (int i = 0; i < r.check_n; ++i)
        if (name == r.check_name[i]) return host.check()[i];
    throw std::invalid_argument("the record has no check box named " + std::string(name));
}

}  // namespace quenlor::testing
