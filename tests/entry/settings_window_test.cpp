// Settings-window additions, driven through the plug-in file: the "Cache Reset" button and
// the forwarding of keyboard and mouse-wheel messages to the host's main window.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/plugin_host.h"
#include "support/host_recorders.h"
#include "support/test_clip.h"

namespace {

using quenlor::app::PluginHost;
using quenlor::testing::RecordingWindowSystem;
using quenlor::testing::ServiceLog;
using Call = RecordingWindowSystem::Call;

// The recorder keeps call arguments as integers, so handles are converted to stand in the same
// expected lists as plain numbers.
std::intptr_t h(const void* handle) { return reinterpret_cast<std::intptr_t>(handle); }

// Starts the plug-in on a small noisy clip with a recording window system in place of the real
// one. Tests send messages through the host, then look at three results: the recorded window
// calls, the count of window updates, and whether the next frame is fetched again, which tells if
// the cache survived.
class SettingsWindow : public ::testing::Test {
protected:
    static constexpr WPARAM kCacheReset = 40001;

    // The clip has frames 0 to 8, so the window around frame 4 lies wholly inside it. Members are
    // built in declaration order: services needs a finished host, and window exists before the
    // body installs the window system.
    SettingsWindow() : host(QUENLOR_PLUGIN_PATH), clip(32, 32, 9), services(host) {
        clip.fill_noisy(7);
        host.set_window_system(RecordingWindowSystem::window_system());
        host.set_source(&clip);
        host.init();
        host.update();
    }

    // The frames the plug-in fetches while processing frame n.
    std::vector<int> fetches_for(int n) {
        // Emptied first so that the result covers this one frame only. The call also fills the
        // cache, so asking for the same frame again gives an empty list until something drops the
        // cached window.
        services.calls.clear();
        host.process(n);
        std::vector<int> frames;
        for (const auto& c : services.calls)
            if (c.kind == ServiceLog::Call::kFetch) frames.push_back(c.frame);
        return frames;
    }
    int window_updates() const { return services.count(ServiceLog::Call::kWindowUpdate);
    }

    // Opens the settings window and returns the button's handle.
    std::intptr_t open_window() {
        window.calls.clear();
        EXPECT_EQ(host.send_message(WM_FILTER_INIT, 0, 0), FALSE);
        EXPECT_FALSE(window.calls.empty());
        // The button is the first thing created, so the first call's result is its handle. The
        // check above does not end the function when it fails, hence the 0 for an empty list.
        const std::intptr_t button = window.calls.empty() ? 0 : window.calls[0].result;
        // Drops the calls made while opening, so that a test sees only those caused by its own
        // messages.
        window.calls.clear();
        return button;
    }

    PluginHost host;
    quenlor::testing::MemoryClip clip;
    ServiceLog services;
    RecordingWindowSystem window;
};

TEST_F(SettingsWindow, InitCreatesButtonAndFontExitDeletesFont) {
    ASSERT_EQ(host.send_message(WM_FILTER_INIT, 0, 0), FALSE);
    const auto& calls = window.calls;
    ASSERT_EQ(calls.size(), 3u);

    EXPECT_EQ(calls[0].kind, Call::kCreateWindowEx);
    EXPECT_EQ(calls[0].strings, (std::vector<std::string>{"BUTTON", "Cache Reset"}));
    // Numeric arguments in the order CreateWindowEx takes them, the two strings being recorded
    // apart. 40001 stands in the menu position, which for a child control holds its identifier; it
    // is the value WM_COMMAND later carries as kCacheReset.
    const std::vector<std::intptr_t> window_args = {
        0, 0x50000000, 230, 324, 80, 18, h(RecordingWindowSystem::settings_window()), 40001, h(host.filter().dll_hinst), 0};
    EXPECT_EQ(calls[0].args, window_args);
    const std::intptr_t button = calls[0].result;

    EXPECT_EQ(calls[1].kind, Call::kCreateFont);
    EXPECT_EQ(calls[1].strings, (std::vector<std::string>{"ＭＳ Ｐゴシック"}));
    EXPECT_EQ(calls[1].args, (std::vector<std::intptr_t>{12, 0, 0, 0, 500, 0, 0, 0, 128, 0, 0, 2, 0x30}));
    // Kept because the same handle must reach the button through WM_SETFONT and be deleted on
    // exit.
    const std::intptr_t font = calls[1].result;

    EXPECT_EQ(calls[2].kind, Call::kSendMessage);
    EXPECT_EQ(calls[2].args, (std::vector<std::intptr_t>{button, WM_SETFONT, font, 0}));

    window.calls.clear();
    ASSERT_EQ(host.send_message(WM_FILTER_EXIT, 0, 0), FALSE);
    // Exactly one call: the font is released and no call is made to destroy the button.
    ASSERT_EQ(window.calls.size(), 1u);
    EXPECT_EQ(window.calls[0].kind, Call::kDeleteObject);
    EXPECT_EQ(window.calls[0].args, (std::vector<std::intptr_t>{font}));
}

TEST_F(SettingsWindow, CacheResetWhileActiveAnalysesTheWindowAgain) {
    const std::intptr_t button = open_window();
    host.process(4);
    // Must hold before the reset, or the fetches at the end would prove nothing.
    ASSERT_TRUE(fetches_for(4).empty()) << "the window is cached";

    const int updates = window_updates();
    // The notification code in the high 16 bits does not matter.
    EXPECT_EQ(host.send_message(WM_COMMAND, (5u << 16) | kCacheReset, 0), TRUE);
    ASSERT_EQ(window.calls.size(), 1u);
    EXPECT_EQ(window.calls[0].kind, Call::kSendMessage);
    EXPECT_EQ(window.calls[0].args, (std::vector<std::intptr_t>{button, WM_KILLFOCUS, 0, 0}));
    EXPECT_EQ(window_updates(), updates + 1);
    // The default radius is 3, so frame 4 needs frames 4 - 3 = 1 to 4 + 3 = 7, fetched in
    // ascending order.
    EXPECT_EQ(fetches_for(4), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(SettingsWindow, CacheResetWhileInactiveKeepsTheCache) {
    open_window();
    host.process(4);
    host.active = false;
    const int updates = window_updates();
    EXPECT_EQ(host.send_message(WM_COMMAND, kCacheReset, 0), FALSE);
    // The window update happens even while the filter is inactive; only the cache reset and the
    // TRUE result depend on the active state.
    EXPECT_EQ(window_updates(), updates + 1);
    EXPECT_TRUE(fetches_for(4).empty());
}

TEST_F(SettingsWindow, KeysAndWheelGoToTheOwnerUnchanged) {
    struct Case {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
    };
    // The key-up and wheel entries have high bits set, so a value truncated on its way to the
    // owner would show.
    const Case cases[] = {
        {WM_KEYDOWN, 0x25, 0x014B0001},
        {WM_KEYUP, 0x25, static_cast<LPARAM>(0xC14B0001u)},
        {WM_MOUSEWHEEL, static_cast<WPARAM>(-120) << 16, 0x00C80140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        window.calls.clear();
        EXPECT_EQ(host.send_message(c.message, c.wparam, c.lparam), FALSE);
        const auto& calls = window.calls;
        ASSERT_EQ(calls.size(), 2u);
        // The owner is looked up anew for each message, before the message is passed on.
        EXPECT_EQ(calls[0].kind, Call::kGetWindow);
        EXPECT_EQ(calls[0].args, (std::vector<std::intptr_t>{h(RecordingWindowSystem::settings_window()), GW_OWNER}));
        EXPECT_EQ(calls[1].kind, Call::kSendMessage);
        EXPECT_EQ(calls[1].args, (std::vector<std::intptr_t>{h(RecordingWindowSystem::main_window()), c.message,
                                                             static_cast<std::intptr_t>(c.wparam), c.lparam}));
    }
}

TEST_F(SettingsWindow, OtherCommandsAndMessagesIgnored) {
    open_window();
    host.process(4);
    const int updates = window_updates();
    // Near misses: a neighbouring identifier, an unrelated one, the right identifier in the high
    // 16 bits with 0 in the low ones, and the right identifier under another message.
    const struct {
        UINT message;
        WPARAM wparam;
    } cases[] = {{WM_COMMAND, 40002}, {WM_COMMAND, 1}, {WM_COMMAND, 40001u << 16}, {0x000F, kCacheReset}};
    for (const auto& c : cases) {
        EXPECT_EQ(host.send_message(c.message, c.wparam, 0), FALSE) << c.message << " " << c.wparam;
    }
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(window_updates(), updates);
    EXPECT_TRUE(fetches_for(4).empty());
}

TEST_F(SettingsWindow, HostWithoutWindowSystemGetsNothing) {
    host.set_window_system({});
    // Fills the cache while no window system is set, so that the last check can tell whether a
    // message emptied it.
    host.process(4);
    const int updates = window_updates();
    // Each message carries kCacheReset, so WM_COMMAND is the very command that empties the cache
    // when a window system is present.
    for (UINT message : {UINT{WM_FILTER_INIT}, UINT{WM_KEYDOWN}, UINT{WM_COMMAND}, UINT{WM_FILTER_EXIT}})
        EXPECT_EQ(host.send_message(message, kCacheReset, 0), FALSE) << message;
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(window_updates(), updates);
    EXPECT_TRUE(fetches_for(4).empty());
}

}  // namespace
