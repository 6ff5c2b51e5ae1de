// The registration record as a host reads it from the plug-in file.
#include <gtest/gtest.h>

#include <string>

#include "core/plugin_host.h"
#include "support/record_names.h"

namespace {

using quenlor::testing::kCheckBoxes;
using quenlor::testing::kSliders;

// Compares the record field by field with the kSliders and kCheckBoxes tables. Order counts as
// well as content: entry i of the record must match entry i of its table.
TEST(Record, ReadsAsRegistered) {
    quenlor::app::PluginHost host(QUENLOR_PLUGIN_PATH);
    const FILTER_DLL& r = host.record();
    EXPECT_EQ(r.flag, 0x80000);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_STREQ(r.name, "Quenlor");
    // A wrong count has to stop the test here, since the loop would otherwise index the record's
    // arrays by a length they do not have.
    ASSERT_EQ(r.track_n, 13);
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(r.track_name[i], kSliders[i].name);
        EXPECT_EQ(r.track_default[i], kSliders[i].def);
        EXPECT_EQ(r.track_s[i], kSliders[i].min);
        EXPECT_EQ(r.track_e[i], kSliders[i].max);
    }
    ASSERT_EQ(r.check_n, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(r.check_name[i], kCheckBoxes[i]);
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
    // Addresses are compared, not contents. Both hosts are alive at this point, so equality means
    // one shared record and not storage reused after a release.
    EXPECT_EQ(&a.record(), &b.record());
}

TEST(Record, MissingFileAndNonPluginAreErrors) {
    EXPECT_THROW(quenlor::app::PluginHost("/nonexistent/quenlor.auf"), quenlor::app::HostError);
    // The maths library exists but is no plug-in, so HostError must cover more than a file that
    // cannot be found.
    EXPECT_THROW(quenlor::app::PluginHost("libm.so.6"), quenlor::app::HostError);
}

}  // namespace
