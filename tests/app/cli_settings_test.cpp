// The plug-in's settings on the command line: `quenlor settings` prints the record as the
// plug-in registers it; sliders and check boxes are reached by name and by index; named presets
// and preset files load, save and reload; bad presets are usage errors; every subcommand has help.
#include <map>

#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "core/plugin_host.h"

namespace {

using namespace quenlor::testing;
using nlohmann::json;

// Runs the built program through run_cli and compares what `settings --json` reports with the
// plug-in's own record or with a baseline edited by hand. values() folds sliders and check boxes
// into one map, so most tests take values("") as the defaults, write the expected changes over it
// and compare whole maps; a setting that moved unasked then fails too. The remaining tests look at
// exit statuses and message fragments. Arguments pass through a shell, so file names go in by
// arg(), which quotes them and places them in the scratch folder.
class CliSettings : public CliTest {
protected:
    // The values `quenlor settings ARGS --json` reports: name -> value.
    std::map<std::string, int> values(const std::string& args) {
        const CliResult r = run_cli(dir_, "settings --json " + args);
        // ASSERT_EQ cannot be used in a function that returns a value, so a failure is recorded
        // here and the empty map returned below, before json::parse could throw on missing output.
        EXPECT_EQ(r.status, 0) << r.err;
        std::map<std::string, int> v;
        if (r.status != 0) return v;
        const json j = json::parse(r.out);
        for (const auto& s : j.at("sliders")) v[s.at("name")] = s.at("value").get<int>();
        // Check boxes share the map with the sliders as 0 or 1; get<bool>() throws if the program
        // reports anything but a JSON boolean.
        for (const auto& c : j.at("checks")) v[c.at("name")] = c.at("value").get<bool>() ? 1 : 0;
        return v;
    }
};

TEST_F(CliSettings, JsonListsTheRecordAsRegistered) {
    const CliResult r = run_cli(dir_, "settings --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out);
    quenlor::app::PluginHost host(QUENLOR_PLUGIN_PATH);
    const FILTER_DLL& rec = host.record();
    EXPECT_EQ(j.at("filter"), rec.name);
    // Has to stop the test on a mismatch: the loop indexes a const JSON array, where an index past
    // the end is undefined behaviour.
    ASSERT_EQ(j.at("sliders").size(), static_cast<std::size_t>(rec.track_n));
    for (int i = 0; i < rec.track_n; ++i) {
        const json& s = j.at("sliders")[i];
        EXPECT_EQ(s.at("index"), i);
        EXPECT_EQ(s.at("name"), rec.track_name[i]);
        EXPECT_EQ(s.at("min"), rec.track_s[i]);
        EXPECT_EQ(s.at("max"), rec.track_e[i]);
        EXPECT_EQ(s.at("default"), rec.track_default[i]);
        // No option was given, so the current value has to be the default.
        EXPECT_EQ(s.at("value"), rec.track_default[i]);
    }
    ASSERT_EQ(j.at("checks").size(), static_cast<std::size_t>(rec.check_n));
    for (int i = 0; i < rec.check_n; ++i) {
        EXPECT_EQ(j.at("checks")[i].at("name"), rec.check_name[i]);
        // The record holds an int and the JSON a boolean, hence the comparison with 1 first.
        EXPECT_EQ(j.at("checks")[i].at("default"), rec.check_default[i] == 1);
    }
    // The plain table names every slider and check box too.
    const CliResult table = run_cli(dir_, "settings");
    ASSERT_EQ(table.status, 0);
    for (int i = 0; i < rec.track_n; ++i) EXPECT_NE(table.out.find(rec.track_name[i]), std::string::npos);
    for (int i = 0; i < rec.check_n; ++i) EXPECT_NE(table.out.find(rec.check_name[i]), std::string::npos);
}

TEST_F(CliSettings, ByNameAndByIndex) {
    const auto defaults = values("");
    struct Case {
        std::string args;
        std::map<std::string, int> changed;
    };
    // Indexes count from 0 in the record's order, so 1 is KTLY. Values may carry a sign, and a
    // check box without a value means on. The last case turns box 2 on by index, then 簡易縦ドット妨害低減
    // off by name, and expects the defaults: both forms must reach the same box, with the later
    // one winning.
    const Case cases[] = {
        {"--set KTLY=12", {{"KTLY", 12}}},
        {"--set 1=12", {{"KTLY", 12}}},
        {"--set 8=-10", {{"γCbCr", -10}}},
        {"--set γCbCr=30 --set Hue=+5", {{"γCbCr", 30}, {"Hue", 5}}},
        {"--set Frame=1 --set Frame=4", {{"Frame", 4}}},  // the last one counts
        {"--set GainCb=-100 --set 6=100", {{"GainCb", -100}, {"GainCr", 100}}},
        {"--check アニメ", {{"アニメ", 1}}},
        {"--check 4", {{"リンギング低減", 1}}},
        {"--check 4:1:1→4:2:2補間=on --check 5=1", {{"4:1:1→4:2:2補間", 1}, {"色むら低減", 1}}},
        {"--check 2 --check 簡易縦ドット妨害低減=0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto expected = defaults;
        // A name misspelt in the table would add a new key here and fail the comparison, so it
        // cannot pass unnoticed.
        for (const auto& [name, v] : c.changed) expected[name] = v;
        EXPECT_EQ(values(c.args), expected);
    }
}

TEST_F(CliSettings, NamedPresets) {
    const auto defaults = values("");
    struct Case {
        const char* name;
        std::map<std::string, int> changed;
    };
    // The empty change list for medium asserts that this preset equals the defaults.
    const Case cases[] = {
        {"light", {{"Frame", 2}, {"KTLY", 6}, {"KTLC", 6}}},
        {"medium", {}},
        {"strong", {{"Frame", 4}, {"KTLY", 16}, {"KTLC", 16}}},
        {"dv411", {{"4:1:1→4:2:2補間", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto expected = defaults;
        for (const auto& [name, v] : c.changed) expected[name] = v;
        EXPECT_EQ(values(std::string("--preset ") + c.name), expected);
    }
    // Found whatever the case, as slider names are.
    EXPECT_EQ(values("--preset Strong"), values("--preset strong"));
    EXPECT_EQ(values("--preset DV411"), values("--preset dv411"));
    // --set and --check apply on top of the preset.
    auto expected = defaults;
    // strong gives Frame 4, KTLY 16 and KTLC 16; --set then replaces only KTLY with 3, and --check
    // 0 turns on アニメ, the first box.
    expected["Frame"] = 4, expected["KTLY"] = 3, expected["KTLC"] = 16, expected["アニメ"] = 1;
    EXPECT_EQ(values("--preset strong --set KTLY=3 --check 0"), expected);
}

TEST_F(CliSettings, SavedPresetLoadsBackAndPartialPresetsKeepTheRest) {
    const std::string preset = arg("mine.json");
    // One command both reports the values and saves them, so the map returned is what the file has
    // to reproduce.
    const auto wanted = values("--set 3=-50 --set RingFw=7 --check 3 --save-preset " + preset);
    EXPECT_EQ(values("--preset " + preset), wanted);
    // A file saved by a run holds the values of that run.
    ffmpeg(test_clip(64, 48, 2) + " -pix_fmt yuv420p -f yuv4mpegpipe", path("in.y4m"));
    const CliResult r = run_cli(dir_, "run " + arg("in.y4m") + " -o " + arg("out.y4m") +
                                          " -q --preset " + preset + " --set KTLC=0 --save-preset " + arg("run.json"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The run loads the preset, puts KTLC=0 over it and saves the result, so the new file differs
    // from the first in that one slider.
    auto from_run = wanted;
    from_run["KTLC"] = 0;
    EXPECT_EQ(values("--preset " + arg("run.json")), from_run);

    write_bytes(path("partial.json"), R"({"sliders": {"KTLY": 2}, "checks": {"アニメ": true}})");
    // Settings the file leaves out are expected at their defaults.
    auto partial = values("");
    partial["KTLY"] = 2, partial["アニメ"] = 1;
    EXPECT_EQ(values("--preset " + arg("partial.json")), partial);
}

// English aliases work wherever the record's names do; presets are still saved with the names
// the plug-in registers, and the listing shows both with a description.
TEST_F(CliSettings, AliasesStandForTheRegisteredNames) {
    EXPECT_EQ(values("--set luma-strength=12 --set Chroma-Gamma=-5 --check anime --check interpolate-411"),
              values("--set KTLY=12 --set γCbCr=-5 --check アニメ --check 4:1:1→4:2:2補間"));
    // A preset file may use aliases as keys: radius stands for Frame, ringing for リンギング低減. Loading
    // and saving in one command shows that they are turned back into registered names.
    write_bytes(path("aliases.json"), R"({"sliders": {"radius": 2}, "checks": {"ringing": true}})");
    const auto loaded = values("--preset " + arg("aliases.json") + " --save-preset " + arg("saved.json"));
    EXPECT_EQ(loaded, values("--set Frame=2 --check リンギング低減"));
    const json saved = json::parse(read_bytes(path("saved.json")));
    EXPECT_TRUE(saved.at("sliders").contains("Frame"));
    EXPECT_FALSE(saved.at("sliders").contains("radius"));
    EXPECT_TRUE(saved.at("checks").contains("リンギング低減"));

    const json listing = json::parse(run_cli(dir_, "settings --json").out);
    // Slider 1 is KTLY, the same index that `--set 1=12` uses.
    EXPECT_EQ(listing.at("sliders")[1].at("alias"), "luma-strength");
    EXPECT_NE(listing.at("sliders")[1].at("description").get<std::string>().find("luma"), std::string::npos);
    const std::string table = run_cli(dir_, "settings").out;
    // The spacing is part of the check: the alias is padded to 20 columns (13 letters and 7 spaces
    // here, 5 and 15 for anime), and two spaces separate name and description.
    EXPECT_NE(table.find("luma-strength       KTLY  luma noise reduction"), std::string::npos) << table;
    EXPECT_NE(table.find("anime               アニメ  anime mode"), std::string::npos) << table;
}

TEST_F(CliSettings, BadPresetsAreUsageErrors) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    // Each text has one fault, so the message can be tied to it. Frame 5 is one past the upper
    // limit, 1.5 must not be rounded, 2 must not count as true, and "slider" lacks its last
    // letter. In other_filter the slider itself is valid, leaving only the filter name to object
    // to.
    const Case cases[] = {
        {"bad_json", "{\"sliders\": {", "not valid JSON"},
        {"unknown_slider", R"({"sliders": {"Strength": 3}})", "Strength"},
        {"out_of_range", R"({"sliders": {"Frame": 5}})", "1 .. 4"},
        {"not_integer", R"({"sliders": {"KTLY": 1.5}})", "integer"},
        {"bad_check", R"({"checks": {"アニメ": 2}})", "true or false"},
        {"unknown_key", R"({"slider": {"KTLY": 3}})", "unknown key"},
        {"not_object", "[1, 2]", "JSON object"},
        {"other_filter", R"({"filter": "Sharpen", "sliders": {"KTLY": 3}})", "written for the filter \"Sharpen\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is named after its case, so finding that name in the error shows that the
        // message points at the right file.
        const std::string file = std::string(c.name) + ".json";
        write_bytes(path(file), c.text);
        const CliResult r = run_cli(dir_, "settings --preset " + arg(file));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(CliSettings, HelpForEverySubcommandAndVersion) {
    struct Case {
        const char* args;
        const char* expected;
    };
    const Case cases[] = {
        {"--help", "run"},         {"run --help", "--set"},  {"settings --help", "--json"},
        {"--version", "quenlor "}, {"", "subcommand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliResult r = run_cli(dir_, c.args);
        // An empty command line is a usage error (2); asking for help or the version succeeds (0).
        EXPECT_EQ(r.status, std::string(c.args).empty() ? 2 : 0);
        // Both streams are searched, so the test does not fix which of them carries the text.
        EXPECT_NE((r.out + r.err).find(c.expected), std::string::npos) << r.out << r.err;
    }
}

// --version names the plug-in file a command would load: beside the program, else under the
// installation prefix (bin/quenlor finds lib/quenlor/quenlor.auf), and says when there is none.
TEST_F(CliSettings, VersionNamesThePlugInFileItLoads) {
    struct Case {
        const char* name;
        const char* program;  // where the program is copied, under the scratch folder
        const char* plugin;   // where the plug-in file is copied, or nullptr
        const char* shown;    // the plug-in path --version names
        bool found;
    };
    // Each case has its own top folder, so a plug-in copied for one cannot be found by another.
    // With none present, the path shown is still the one beside the program.
    const Case cases[] = {
        {"beside", "beside/quenlor", "beside/quenlor.auf", "beside/quenlor.auf", true},
        {"installed", "usr/bin/quenlor", "usr/lib/quenlor/quenlor.auf", "usr/lib/quenlor/quenlor.auf", true},
        {"none", "alone/bin/quenlor", nullptr, "alone/bin/quenlor.auf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path program = dir_ / c.program;
        fs::create_directories(program.parent_path());
        // The search starts from where the program itself lies, so the binary is copied into each
        // layout instead of being run from its build folder.
        fs::copy_file(QUENLOR_CLI_PATH, program);
        if (c.plugin != nullptr) {
            fs::create_directories((dir_ / c.plugin).parent_path());
            fs::copy_file(QUENLOR_PLUGIN_PATH, dir_ / c.plugin);
        }
        // run_cli always starts the program at QUENLOR_CLI_PATH, so the copy is run directly; only
        // its standard output is compared.
        const std::string out = command_output(quote(program.string()) + " --version");
        const std::string expected = std::string("quenlor ") + QUENLOR_VERSION + "\nplug-in: " +
                                     (dir_ / c.shown).string() + (c.found ? "" : " (not found)") + "\n";
        EXPECT_EQ(out, expected);
    }
}

TEST_F(CliSettings, DamagedPlugInIsRefusedBeforeLoading) {
    // Keeps the first 20000 bytes. The plug-in must be longer than that, as substr would otherwise
    // return it whole and nothing would be cut.
    write_bytes(path("cut.auf"), read_bytes(QUENLOR_PLUGIN_PATH).substr(0, 20000));
    const CliResult r = run_cli(dir_, "settings --plugin " + arg("cut.auf"));
    // Status 1, not the 2 of a usage error: the command line is right, the file is not.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("plug-in damaged"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cut.auf"), std::string::npos) << r.err;
}

}  // namespace
