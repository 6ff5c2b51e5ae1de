// English names and one-line descriptions for the settings of the Quenlor filter, by the names
// its registration record gives them. The record's names stay the settings' names (presets are
// saved with them); these are a second way to type them and help to read them.
#pragma once

#include <string>

namespace quenlor::cli {

struct SettingName {
    const char* alias;        // "" when there is none
    const char* description;  // "" when there is none
};

// For a slider (check_box false) or check box of the filter `filter` registered as `name`.
SettingName setting_name(const std::string& filter, bool check_box, const std::string& name);

}  // namespace quenlor::cli
