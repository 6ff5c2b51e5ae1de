// The registration record as a host reads it from the plug-in file.
#include <gtest/gtest.h>

#include <string>

#include "core/plugin_host.h"

namespace {

TEST(Record, ReadsAsRegistered) {
    quenlor::app::PluginHost host(QUENLOR_PLUGIN_PATH);
    const FILTER_DLL& r = host.record();
    EXPECT_EQ(r.flag, 0x80000);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_STREQ(r.name, "Quenlor");
    ASSERT_EQ(r.track_n, 13);
    struct Slider { const char* name; int def, min, max; };
    const Slider sliders[13] = {{"Frame", 3, 1, 4},        {"KTLY", 10, 0, 20},     {"KTLC", 10, 0, 20},
                                {"GainY", 0, -50, 50},     {"Ofs-Y", 0, -50, 50},   {"GainCb", 0, -100, 100},
                                {"GainCr", 0, -100, 100},  {"Hue", 0, -50, 50},     {"γCbCr", 0, -30, 30},
                                {"RingFrq", 0, -10, 10},   {"RingFw", 0, -10, 10},  {"RingLv", 10, 0, 20},
                                {"CCE-CL", 10, 0, 20}};
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(r.track_name[i], sliders[i].name);
        EXPECT_EQ(r.track_default[i], sliders[i].def);
        EXPECT_EQ(r.track_s[i], sliders[i].min);
        EXPECT_EQ(r.track_e[i], sliders[i].max);
    }
    ASSERT_EQ(r.check_n, 6);
    const char* checks[6] = {"アニメ", "4:1:1→4:2:2補間", "簡易縦ドット妨害低減", "簡易クロスカラー低減", "リンギング低減",
                             "色むら低減"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(r.check_name[i], checks[i]);
        EXPECT_EQ(r.check_default[i], 0);
    }
    EXPECT_NE(r.func_proc, nullptr);
    EXPECT_NE(r.func_init, nullptr);
    EXPECT_NE(r.func_exit, nullptr);
    EXPECT_NE(r.func_update, nullptr);
    EXPECT_NE(r.func_WndProc, nullptr);
    EXPECT_NE(r.func_save_start, nullptr);
    EXPECT_EQ(r.func_save_end, nullptr);
    EXPECT_EQ(r.func_is_saveframe, nullptr);
    EXPECT_EQ(r.func_project_load, nullptr);
    EXPECT_EQ(r.func_project_save, nullptr);
    EXPECT_EQ(r.func_modify_title, nullptr);
    EXPECT_EQ(r.ex_data_ptr, nullptr);
    EXPECT_EQ(r.ex_data_size, 0);
}

TEST(Record, SameRecordOnEveryCall) {
    quenlor::app::PluginHost a(QUENLOR_PLUGIN_PATH);
    quenlor::app::PluginHost b(QUENLOR_PLUGIN_PATH);
    EXPECT_EQ(&a.record(), &b.record());
}

TEST(Record, MissingFileAndNonPluginAreErrors) {
    EXPECT_THROW(quenlor::app::PluginHost("/nonexistent/quenlor.auf"), quenlor::app::HostError);
    EXPECT_THROW(quenlor::app::PluginHost("libm.so.6"), quenlor::app::HostError);
}

}  // namespace
