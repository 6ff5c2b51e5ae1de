// The preview's window system with the real plug-in: the controls it creates, and keys and
// wheel from the settings panel reaching the owner window's shortcuts.
#include <gtest/gtest.h>

#include "core/plugin_host.h"
#include "preview/window_table.h"
#include "support/test_clip.h"

namespace {

using quenlor::app::PluginHost;
using quenlor::preview::PreviewWindows;

class PreviewPanel : public ::testing::Test {
protected:
    PreviewPanel() : host(QUENLOR_PLUGIN_PATH), clip(32, 32, 4) {
        // All members exist by the time this body runs, so the host can be given pointers to
        // windows and clip although it is declared before them.
        host.set_window_system({&PreviewWindows::table(), windows.settings_window()});
        host.set_source(&clip);
        host.init();
        host.update();
    }
    BOOL send(UINT message, WPARAM wparam, LPARAM lparam = 0) {
        // The function table is fetched without an object, so binding around the message is what
        // ties the plug-in's window calls to this fixture's windows.
        windows.bind();
        const BOOL result = host.send_message(message, wparam, lparam);
        windows.unbind();
        return result;
    }

    PluginHost host;
    PreviewWindows windows;
    quenlor::testing::MemoryClip clip;
};

TEST_F(PreviewPanel, RecordsTheButtonAndItsFont) {
    EXPECT_EQ(send(WM_FILTER_INIT, 0), FALSE);
    ASSERT_EQ(windows.controls().size(), 1u);
    const auto& button = windows.controls()[0];
    EXPECT_EQ(button.window_class, "BUTTON");
    EXPECT_EQ(button.caption, "Cache Reset");
    EXPECT_EQ(button.id, 40001);
    EXPECT_EQ((std::vector<int>{button.x, button.y, button.width, button.height}), (std::vector<int>{230, 324, 80, 18}));
    const auto* font = windows.font(button.font);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->height, 12);
    EXPECT_FALSE(font->deleted);

    // The wparam of WM_COMMAND carries the id of the control pressed, here the button recorded
    // above.
    EXPECT_EQ(send(WM_COMMAND, 40001), TRUE);
    EXPECT_EQ(windows.controls()[0].focus_drops, 1);
    send(WM_FILTER_EXIT, 0);
    // The font's record outlives the font: the same handle still finds it after the exit message,
    // now marked deleted, which is how the release can be checked.
    EXPECT_TRUE(windows.font(button.font)->deleted);
}

TEST_F(PreviewPanel, KeysAndWheelMoveThroughTheClip) {
    struct Case {
        int from;
        UINT message;
        WPARAM wparam;
        int to;
    };
    // take_shortcuts clamps to the count it is given, so these cases can use 30 frames although
    // the fixture's clip has 4.
    constexpr int kCount = 30;
    // The wheel's turn is the signed high word of wparam: 0xFF88 is 65416, and less 65536 that is
    // -120, one notch. A positive turn goes back a frame, a negative one goes on.
    const WPARAM wheel_back = WPARAM{120} << 16, wheel_on = WPARAM{0xFF88} << 16;  // +120, -120
    // The page keys move ten frames and stop at the ends: 25 + 10 is held to 29, and 5 - 10 to 0.
    // Releasing a key or pressing an unassigned one moves nothing.
    const Case cases[] = {
        {5, WM_KEYDOWN, quenlor::preview::kVkRight, 6},   {5, WM_KEYDOWN, quenlor::preview::kVkLeft, 4},
        {0, WM_KEYDOWN, quenlor::preview::kVkLeft, 0},    {29, WM_KEYDOWN, quenlor::preview::kVkRight, 29},
        {5, WM_KEYDOWN, quenlor::preview::kVkPageDown, 15}, {25, WM_KEYDOWN, quenlor::preview::kVkPageDown, 29},
        {15, WM_KEYDOWN, quenlor::preview::kVkPageUp, 5}, {5, WM_KEYDOWN, quenlor::preview::kVkPageUp, 0},
        {5, WM_KEYDOWN, quenlor::preview::kVkHome, 0},    {5, WM_KEYDOWN, quenlor::preview::kVkEnd, 29},
        {5, WM_KEYUP, quenlor::preview::kVkRight, 5},     {5, WM_KEYDOWN, 0x41 /* A */, 5},
        {5, WM_MOUSEWHEEL, wheel_back, 4},                {5, WM_MOUSEWHEEL, wheel_on, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.message << " " << c.wparam << " from " << c.from);
        EXPECT_EQ(send(c.message, c.wparam, 0x014D0001), FALSE);
        EXPECT_EQ(windows.take_shortcuts(c.from, kCount), c.to);
    }
    // The owner window counts a message even when it moves nothing, such as the key release.
    EXPECT_EQ(windows.owner_message_count(), static_cast<long long>(std::size(cases)));
}

TEST_F(PreviewPanel, HalfNotchesOfTheWheelAddUp) {
    send(WM_MOUSEWHEEL, WPARAM{0xFFC4} << 16);  // -60
    // 0xFFC4 is -60, half a notch. It moves nothing yet, but the remainder must survive this call
    // so that the second half makes -120 and one step from 5 to 6.
    EXPECT_EQ(windows.take_shortcuts(5, 30), 5);
    send(WM_MOUSEWHEEL, WPARAM{0xFFC4} << 16);
    EXPECT_EQ(windows.take_shortcuts(5, 30), 6);
}

}  // namespace
