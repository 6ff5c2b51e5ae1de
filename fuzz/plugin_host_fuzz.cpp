// Fuzz target: the plug-in file driven through the host core in any order of calls, with any
// picture size (up to and past the largest the filter takes), any slider and check-box values
// and any pixel values. Nothing may crash, leak or touch memory outside what it was given.
//
// Input: a clip header, then operations of a few bytes each until the input runs out.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/plugin_host.h"
#include "fuzz_support.h"
#include "plugin_file.h"

using quenlor::app::ClipSource;
using quenlor::app::HostError;
using quenlor::app::PluginHost;
using quenlor::fuzz::Choices;

namespace {

// Frames made on demand from a seed: in-range pictures, any int16 values, flat or extreme.
class Clip : public ClipSource {
public:
    explicit Clip(Choices& in) {
        // Mostly small pictures, keeping executions fast; now and then up to and past 720 x 480.
        const bool large = in.byte() % 8 == 0;
        width_ = static_cast<int>(large ? in.in_range(1, 760) : in.in_range(1, 72));
        height_ = static_cast<int>(large ? in.in_range(1, 520) : in.in_range(1, 56));
        frames_ = static_cast<int>(in.in_range(1, 12));
        kind_ = in.byte() % 4;
        seed_ = in.u32();
        // Pictures at least the clip's size; rows may be wider than 16-pixel rounding gives.
        max_w_ = in.byte() % 2 ? 0 : width_ + static_cast<int>(in.in_range(0, 40));
        max_h_ = in.byte() % 2 ? 0 : height_ + static_cast<int>(in.in_range(0, 40));
    }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int frame_count() const override { return frames_; }
    int max_w() const { return max_w_; }
    int max_h() const { return max_h_; }

    void read_frame(int n, PIXEL_YC* dst, int stride) override {
        if (n < 0 || n >= frames_) throw HostError("frame " + std::to_string(n) + " is past the end of the clip");
        std::uint32_t state = seed_ ^ (static_cast<std::uint32_t>(n) * 0x9E3779B9u);
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                state = state * 1664525u + 1013904223u;
                const std::uint32_t r = state >> 8;
                PIXEL_YC& p = dst[static_cast<std::ptrdiff_t>(y) * stride + x];
                switch (kind_) {
                    case 0:  // the nominal ranges
                        p = {static_cast<std::int16_t>(r % 4097), static_cast<std::int16_t>(r % 4097 - 2048),
                             static_cast<std::int16_t>((r >> 12) % 4097 - 2048)};
                        break;
                    case 1:  // anything
                        p = {static_cast<std::int16_t>(r), static_cast<std::int16_t>(r >> 5),
                             static_cast<std::int16_t>(state)};
                        break;
                    case 2:  // flat
                        p = {static_cast<std::int16_t>(seed_), static_cast<std::int16_t>(seed_ >> 16),
                             static_cast<std::int16_t>(seed_ >> 8)};
                        break;
                    default:  // the extremes, changing from pixel to pixel
                        p = {static_cast<std::int16_t>(r & 1 ? 32767 : -32768), static_cast<std::int16_t>(r & 2 ? 32767 : -32768),
                             static_cast<std::int16_t>(r & 4 ? 32767 : -32768)};
                }
            }
        }
    }

private:
    int width_, height_, frames_, kind_, max_w_, max_h_;
    std::uint32_t seed_;
};

// A slider value: in range, just outside it, or any int.
int slider_value(Choices& in, int lo, int hi) {
    switch (in.byte() % 4) {
        case 0:
        case 1: return static_cast<int>(in.in_range(lo, hi));
        case 2: return in.byte() % 2 ? lo - static_cast<int>(in.in_range(1, 100)) : hi + static_cast<int>(in.in_range(1, 100));
        default: return in.i32();
    }
}

// A check-box value: 0, 1, or any int.
int check_value(Choices& in) {
    const std::uint8_t b = in.byte();
    return b % 4 < 2 ? b % 2 : in.i32();
}

// Messages a host sends to the settings window, and some it should not.
UINT message(Choices& in) {
    constexpr UINT kMessages[] = {WM_FILTER_INIT, WM_FILTER_EXIT, WM_COMMAND, WM_KEYDOWN,
                                  WM_KEYUP,       WM_MOUSEWHEEL,  WM_KILLFOCUS, WM_SETFONT};
    const std::uint8_t b = in.byte();
    return b < 224 ? kMessages[b % 8] : in.u32();
}

constexpr int kMaxProcessCalls = 4;

// A window system that reads the strings it is given (so that the sanitizers see them) and
// hands out fresh handles; GetWindow answers some owner.
struct FakeWindows {
    static std::intptr_t fresh() {
        static std::intptr_t next = 0x10000;
        return next++;
    }
    static void read(const char* text) {
        if (text != nullptr) (void)std::strlen(text);
    }
    static HWND create_window(DWORD, const char* class_name, const char* window_name, DWORD, int, int, int, int, HWND,
                              HMENU, HINSTANCE, void*) {
        read(class_name);
        read(window_name);
        return reinterpret_cast<HWND>(fresh());
    }
    static HFONT create_font(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                             const char* face) {
        read(face);
        return reinterpret_cast<HFONT>(fresh());
    }
    static LRESULT send_message(HWND, UINT, WPARAM, LPARAM) { return 0; }
    static HWND get_window(HWND, UINT) { return reinterpret_cast<HWND>(std::intptr_t{0x3A11}); }
    static BOOL delete_object(HGDIOBJ) { return TRUE; }
    static constexpr WINDOW_FUNCS kTable = {create_window, create_font, send_message, get_window, delete_object};
    static PluginHost::WindowSystem system() { return {&kTable, reinterpret_cast<HWND>(std::intptr_t{0x5E77})}; }
};

}  // namespace

// Loaded before fuzzing starts, so that its coverage counts, and kept loaded for the whole run:
// the counters live in the file's memory.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static PluginHost keep_loaded(quenlor::fuzz::plugin_file());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Choices in(data, size);
    PluginHost host(quenlor::fuzz::plugin_file());
    const FILTER_DLL& record = host.record();
    std::vector<std::unique_ptr<Clip>> clips;
    clips.push_back(std::make_unique<Clip>(in));
    host.set_source(clips.back().get(), clips.back()->max_w(), clips.back()->max_h());
    if (in.byte() % 2) host.set_window_system(FakeWindows::system());
    int processed = 0;
    try {
        while (!in.empty()) {
            switch (in.byte() % 13) {
                case 0: host.init(); break;
                case 1: host.update(); break;
                case 2: host.save_start(); break;
                case 3:
                    if (processed++ < kMaxProcessCalls) {
                        const Clip& clip = *clips.back();
                        const int n = static_cast<int>(in.in_range(-1, clip.frame_count()));
                        try {
                            host.process(n);
                        } catch (const HostError&) {
                            if (n >= 0 && n < clip.frame_count()) throw;
                        }
                    }
                    break;
                case 4: {
                    const UINT m = message(in);
                    const WPARAM w = in.u32();
                    const LPARAM l = in.i32();
                    host.send_message(m, w, l);
                    break;
                }
                case 5: host.exit(); break;
                case 6:  // straight to the plug-in, bypassing the host's bookkeeping: twice, or before func_init
                    if (record.func_exit) record.func_exit(&host.filter());
                    break;
                case 7:
                    if (record.track_n > 0) {
                        const int i = static_cast<int>(in.in_range(0, record.track_n - 1));
                        host.track()[i] = slider_value(in, record.track_s[i], record.track_e[i]);
                    }
                    break;
                case 8:
                    if (record.check_n > 0) host.check()[in.in_range(0, record.check_n - 1)] = check_value(in);
                    break;
                case 9:
                    clips.push_back(std::make_unique<Clip>(in));
                    host.set_source(clips.back().get(), clips.back()->max_w(), clips.back()->max_h());
                    break;
                case 10: host.active = !host.active; break;
                case 11:
                    if (in.byte() % 2) host.set_window_system(FakeWindows::system());
                    else host.set_window_system({});
                    break;
                default:
                    if (record.func_update) record.func_update(&host.filter(), static_cast<int>(in.u32()));
                    break;
            }
        }
    } catch (const HostError&) {
        std::abort();  // the clip serves every frame it has; the host core must not refuse them
    }
    return 0;
}
