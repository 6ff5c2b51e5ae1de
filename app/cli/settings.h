// The plug-in's sliders and check boxes as the command line sees them: read from the
// registration record (names, ranges, defaults), set by name or index, saved and loaded as
// JSON presets. Nothing here knows a particular filter.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "filter_api.h"

namespace quenlor::cli {

struct Control {
    enum Kind { kSlider, kCheck } kind;
    int index;         // into the record's track or check table
    std::string name;  // as registered
    int min, max, def;  // check boxes: 0, 1 and the registered default
    std::string alias;        // an English name the command line also takes, or ""
    std::string description;  // one line, or ""
};

class Settings {
public:
    explicit Settings(const FILTER_DLL& record);

    const std::string& filter_name() const { return filter_name_; }
    const std::vector<Control>& sliders() const { return sliders_; }
    const std::vector<Control>& checks() const { return checks_; }
    const std::vector<int>& track() const { return track_; }
    const std::vector<int>& check() const { return check_; }

    // "NAME=VALUE" or "INDEX=VALUE" for a slider; throws HostError (status 2) naming the
    // slider's range or the known names.
    void set_slider(const std::string& assignment);
    // "NAME", "INDEX" (turns the box on) or "NAME=0|1|on|off" for a check box.
    void set_check(const std::string& wanted);

    // Preset files: {"filter": ..., "sliders": {name: int}, "checks": {name: bool}}. Loading
    // sets the values named and leaves the others; the text to save holds every value.
    void load_preset(const std::filesystem::path& file);
    std::string preset_text() const;

    // "Frame=3 KTLY=10 ...", and the check boxes as "NAME=on|off".
    std::string describe_sliders() const;
    std::string describe_checks() const;
    // The record as a table, or as JSON (index, name, min, max, default, value).
    std::string table() const;
    std::string json() const;

private:
    const Control& find(const std::vector<Control>& table, const std::string& key, const char* what,
                        const char* plural) const;
    void assign_slider(const Control& c, long long value, const std::string& origin);
    void name_it(Control& c, bool check_box) const;

    std::string filter_name_;
    std::vector<Control> sliders_, checks_;
    std::vector<int> track_, check_;
};

// Where --preset NAME looks: NAME itself when it names an existing file, else NAME.json in the
// presets folder next to the program, in the installed share folder, and in the source tree.
std::filesystem::path find_preset(const std::string& name_or_path);
std::vector<std::filesystem::path> preset_dirs();

// The folder holding the running program.
std::filesystem::path program_dir();

}  // namespace quenlor::cli
