// The output file's two kinds of temporary file: the unnamed one, and the hidden named one used
// where the file system has none. Either gets its name only on commit, and within the name limit.
#include <gtest/gtest.h>

#include <climits>

#include "core/plugin_host.h"
#include "cli/output_file.h"
#include "video_test_support.h"

namespace {

using quenlor::cli::OutputFile;
using quenlor::testing::read_file;
using quenlor::testing::ScratchDir;
using quenlor::testing::write_file;

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

class OutputFileKinds : public ::testing::TestWithParam<OutputFile::Temporary> {};

TEST_P(OutputFileKinds, NamedOnlyOnCommitAndNothingLeftOtherwise) {
    ScratchDir dir;
    const std::string name = std::string(NAME_MAX - 4, 'n') + ".mkv";
    const std::string target = dir.file(name);
    {
        OutputFile abandoned(target, "", false, "output", GetParam());
        write_file(abandoned.write_path(), "half");
    }
    EXPECT_TRUE(names_in(dir.file("")).empty());

    write_file(target, "old");
    EXPECT_THROW(OutputFile(target, "", false, "output", GetParam()), quenlor::app::HostError);
    OutputFile out(target, "", true, "output", GetParam());
    EXPECT_FALSE(out.direct());
    write_file(out.write_path(), "new");
    EXPECT_EQ(read_file(target), "old");
    out.commit();
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(names_in(dir.file("")), std::set<std::string>{name});
}

// Without overwrite, a file of the target's name made while the output was written is kept, and
// the finished file goes: two runs to one name end with the first one's file and an error.
TEST_P(OutputFileKinds, AFileThatAppearedIsKeptWithoutOverwrite) {
    ScratchDir dir;
    const std::string target = dir.file("out.mkv");
    OutputFile first(target, "", false, "output", GetParam());
    OutputFile second(target, "", false, "output", GetParam());
    write_file(first.write_path(), "first");
    write_file(second.write_path(), "second");
    first.commit();
    try {
        second.commit();
        ADD_FAILURE() << "the second file replaced the first";
    } catch (const quenlor::app::HostError& e) {
        EXPECT_EQ(e.exit_status(), 1);
        EXPECT_NE(std::string(e.what()).find("appeared while the run went on"), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file(target), "first");
    EXPECT_EQ(names_in(dir.file("")), std::set<std::string>{"out.mkv"});
}

INSTANTIATE_TEST_SUITE_P(Output, OutputFileKinds,
                         ::testing::Values(OutputFile::Temporary::kUnnamedIfPossible, OutputFile::Temporary::kNamed),
                         [](const auto& info) {
                             return std::string(info.param == OutputFile::Temporary::kNamed ? "Named" : "Unnamed");
                         });

}  // namespace
