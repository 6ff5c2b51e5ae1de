/*
 * Holds the current slider and check box values of a filter and turns user text and preset files
 * into them. The constructor copies names, ranges and defaults from the registration record; later
 * assignments overwrite those values, so the last one wins. Command-line and preset keys both go
 * through find, and slider values from either source through assign_slider, so both follow the
 * same naming and range rules. The remaining methods render the same state as a preset, a log
 * line, a table or JSON. The free functions at the end locate the program's directory and preset
 * files. Each HostError thrown here carries status 2.
 */
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/plugin_host.h"
#include "setting_names.h"

namespace quenlor::cli {

using app::HostError;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// The whole text has to be one decimal number: "12" passes, while "12x", "1.5", an empty string
// and a value too large for long long give false.
bool parse_int(const std::string& text, long long& value) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // from_chars accepts a minus sign but no plus sign, so "+5" needs its sign skipped first.
    if (begin != end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end && begin != end;
}

// The casts matter: bytes of UTF-8 names can be negative as char, and tolower is undefined for
// negative values other than EOF.
bool ascii_iequal(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string names_of(const std::vector<Control>& table) {
    std::string out;
    for (const Control& c : table)
        out += (out.empty() ? "" : ", ") + std::to_string(c.index) + " \"" + c.name + "\"" +
               (c.alias.empty() ? "" : " (" + c.alias + ")");
    return out;
}

std::string range_of(const Control& c) { return std::to_string(c.min) + " .. " + std::to_string(c.max); }

}  // namespace

// Reads filter_name_, so that has to be set before the first call. The constructor does so in its
// initialiser list.
void Settings::name_it(Control& c, bool check_box) const {
    const SettingName n = setting_name(filter_name_, check_box, c.name);
    c.alias = n.alias;
    c.description = n.description;
}

// Each control's index equals its position in its table and in the matching value vector, which is
// why track_[c.index] and check_[c.index] are valid everywhere else. Arrays missing from the
// record are tolerated: a missing name becomes the index as text, and a missing bound or default
// becomes 0.
Settings::Settings(const FILTER_DLL& r) : filter_name_(r.name ? r.name : "") {
    for (int i = 0; i < r.track_n; ++i) {
        const char* name = r.track_name ? r.track_name[i] : nullptr;
        sliders_.push_back({Control::kSlider, i, name ? name : std::to_string(i), r.track_s ? r.track_s[i] : 0,
                            r.track_e ? r.track_e[i] : 0, r.track_default ? r.track_default[i] : 0, "", ""});
        name_it(sliders_.back(), false);
        track_.push_back(sliders_.back().def);
    }
    for (int i = 0; i < r.check_n; ++i) {
        const char* name = r.check_name ? r.check_name[i] : nullptr;
        checks_.push_back({Control::kCheck, i, name ? name : std::to_string(i), 0, 1,
                           r.check_default ? r.check_default[i] : 0, "", ""});
        name_it(checks_.back(), true);
        check_.push_back(checks_.back().def);
    }
}

// Resolves a key in three passes, from strictest to loosest: exact registered name, index, then
// name or alias in any case. A control whose registered name is a number therefore wins over the
// control at that index. The returned reference points into the table.
const Control& Settings::find(const std::vector<Control>& table, const std::string& key, const char* what,
                              const char* plural) const {
    for (const Control& c : table)
        if (c.name == key) return c;
    // An index outside the table is not an error yet; it falls through to the last pass and fails
    // there with the list of names.
    long long index = 0;
    if (parse_int(key, index) && index >= 0 && index < static_cast<long long>(table.size())) return table[index];
    const Control* match = nullptr;
    int matches = 0;
    // A control counts once even if both its name and its alias match: "HUE" fits the name "Hue"
    // and the alias "hue" but gives one match. Two different controls matching make the key
    // ambiguous, and it is refused like an unknown one.
    for (const Control& c : table)
        if (ascii_iequal(c.name, key) || (!c.alias.empty() && ascii_iequal(c.alias, key))) match = &c, ++matches;
    if (matches == 1) return *match;
    throw HostError(std::string("no ") + what + " \"" + key + "\"; the " + plural + " are " + names_of(table) +
                        " (see 'quenlor settings')",
                    2);
}

// The value stays long long until the range check has passed, so 5000000000 is rejected instead of
// being narrowed to some other int. The origin is put before the message, and is empty for
// command-line input.
void Settings::assign_slider(const Control& c, long long value, const std::string& origin) {
    if (value < c.min || value > c.max)
        throw HostError(origin + "slider " + std::to_string(c.index) + " \"" + c.name + "\" takes " + range_of(c) +
                            ", not " + std::to_string(value),
                        2);
    track_[c.index] = static_cast<int>(value);
}

void Settings::set_slider(const std::string& assignment) {
    const auto eq = assignment.find('=');
    if (eq == std::string::npos)
        throw HostError("--set wants NAME=VALUE or INDEX=VALUE, got \"" + assignment + "\"", 2);
    const Control& c = find(sliders_, assignment.substr(0, eq), "slider", "sliders");
    long long value = 0;
    if (!parse_int(assignment.substr(eq + 1), value))
        throw HostError("slider " + std::to_string(c.index) + " \"" + c.name + "\" takes an integer " + range_of(c) +
                            ", not \"" + assignment.substr(eq + 1) + "\"",
                        2);
    assign_slider(c, value, "");
}

void Settings::set_check(const std::string& wanted) {
    const auto eq = wanted.find('=');
    // Without '=', eq is npos and substr gives the whole text, so the bare name means switching
    // the box on.
    const Control& c = find(checks_, wanted.substr(0, eq), "check box", "check boxes");
    int value = 1;
    if (eq != std::string::npos) {
        const std::string v = wanted.substr(eq + 1);
        if (v == "1" || ascii_iequal(v, "on") || ascii_iequal(v, "true"))
            value = 1;
        else if (v == "0" || ascii_iequal(v, "off") || ascii_iequal(v, "false"))
            value = 0;
        else
            throw HostError("check box " + std::to_string(c.index) + " \"" + c.name + "\" takes 0 or 1 (off or on), not \"" +
                                v + "\"",
                            2);
    }
    check_[c.index] = value;
}

// Sliders and boxes the preset doesn't mention keep their current values, so a preset may be
// partial. The "filter" key is optional too, but if present it has to match.
void Settings::load_preset(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw HostError("cannot read preset '" + file.string() + "'", 2);
    const std::string origin = "preset '" + file.string() + "': ";
    ordered_json j;
    try {
        j = ordered_json::parse(in);
    } catch (const ordered_json::exception& e) {
        throw HostError(origin + "not valid JSON (" + e.what() + ")", 2);
    }
    if (!j.is_object()) throw HostError(origin + "expected a JSON object with \"sliders\" and \"checks\"", 2);
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "filter" && it.key() != "sliders" && it.key() != "checks" && it.key() != "description")
            throw HostError(origin + "unknown key \"" + it.key() + "\" (known: filter, description, sliders, checks)", 2);
    // Names and values mean something only for the filter the preset was written for.
    if (j.contains("filter") && (!j.at("filter").is_string() || j.at("filter").get<std::string>() != filter_name_))
        throw HostError(origin + "written for the filter " + j.at("filter").dump() + ", not \"" + filter_name_ +
                            "\"; use a preset of this filter",
                        2);
    try {
        if (j.contains("sliders")) {
            for (auto& [name, value] : j.at("sliders").items()) {
                // Going through find lets a hand-written preset use aliases or indices as keys as
                // well as registered names.
                const Control& c = find(sliders_, name, "slider", "sliders");
                if (!value.is_number_integer())
                    throw HostError(origin + "slider \"" + c.name + "\" wants an integer " + range_of(c), 2);
                assign_slider(c, value.get<long long>(), origin);
            }
        }
        if (j.contains("checks")) {
            for (auto& [name, value] : j.at("checks").items()) {
                const Control& c = find(checks_, name, "check box", "check boxes");
                if (value.is_boolean())
                    check_[c.index] = value.get<bool>() ? 1 : 0;
                else if (value.is_number_integer() && (value.get<long long>() == 0 || value.get<long long>() == 1))
                    check_[c.index] = value.get<int>();
                else
                    throw HostError(origin + "check box \"" + c.name + "\" wants true or false", 2);
            }
        }
    } catch (const ordered_json::exception& e) {
        throw HostError(origin + e.what(), 2);
    } catch (const HostError& e) {
        // Messages from assign_slider already begin with the origin while those from find don't,
        // so it is added only where it is missing.
        const std::string what = e.what();
        throw HostError(what.rfind(origin, 0) == 0 ? what : origin + what, 2);
    }
}

// Uses registered names as keys, which find matches in its first pass when the preset is loaded
// again. Boxes are written as true or false, one of the forms load_preset accepts.
std::string Settings::preset_text() const {
    ordered_json j;
    j["filter"] = filter_name_;
    // Created up front so that a filter without sliders or check boxes still gets an empty object
    // under each key.
    j["sliders"] = ordered_json::object();
    j["checks"] = ordered_json::object();
    for (const Control& c : sliders_) j["sliders"][c.name] = track_[c.index];
    for (const Control& c : checks_) j["checks"][c.name] = check_[c.index] == 1;
    return j.dump(2) + "\n";
}

std::string Settings::describe_sliders() const {
    std::string s;
    for (const Control& c : sliders_) s += (s.empty() ? "" : " ") + c.name + "=" + std::to_string(track_[c.index]);
    return s;
}

std::string Settings::describe_checks() const {
    std::string s;
    for (const Control& c : checks_) s += (s.empty() ? "" : " ") + c.name + "=" + (check_[c.index] == 1 ? "on" : "off");
    return s;
}

std::string Settings::table() const {
    // Names come last: they may be UTF-8 of any display width.
    std::ostringstream out;
    // Text that fills or exceeds its column still gets one space after it, so neighbouring columns
    // never run together. The width counts bytes.
    auto pad = [](const std::string& text, std::size_t width) {
        return text + std::string(text.size() < width ? width - text.size() : 1, ' ');
    };
    // The alias, the registered name, then what the setting does.
    auto names = [&](const Control& c) {
        return pad(c.alias.empty() ? "-" : c.alias, 20) + c.name + (c.description.empty() ? "" : "  " + c.description);
    };
    out << "filter: " << filter_name_
        << "\n\nsliders (--set NAME=VALUE or --set INDEX=VALUE; NAME: the alias or the name)\n";
    // The heading's spacing matches the pad widths below: 7, 14, 9, 7 and 20 characters. Change
    // them together.
    out << "  index  range         default  value  alias               name\n";
    for (const Control& c : sliders_)
        out << "  " << pad(std::to_string(c.index), 7) << pad(range_of(c), 14) << pad(std::to_string(c.def), 9)
            << pad(std::to_string(track_[c.index]), 7) << names(c) << "\n";
    out << "\ncheck boxes (--check NAME or --check INDEX to switch on, --check NAME=0 to switch off)\n";
    out << "  index  default  value  alias               name\n";
    for (const Control& c : checks_)
        out << "  " << pad(std::to_string(c.index), 7) << pad(c.def == 1 ? "on" : "off", 9)
            << pad(check_[c.index] == 1 ? "on" : "off", 7) << names(c) << "\n";
    return out.str();
}

std::string Settings::json() const {
    ordered_json j;
    j["filter"] = filter_name_;
    j["sliders"] = ordered_json::array();
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, so
    // each push_back adds one object to the array.
    for (const Control& c : sliders_)
        j["sliders"].push_back({{"index", c.index},
                                {"name", c.name},
                                {"alias", c.alias},
                                {"description", c.description},
                                {"min", c.min},
                                {"max", c.max},
                                {"default", c.def},
                                {"value", track_[c.index]}});
    j["checks"] = ordered_json::array();
    for (const Control& c : checks_)
        j["checks"].push_back({{"index", c.index},
                               {"name", c.name},
                               {"alias", c.alias},
                               {"description", c.description},
                               {"default", c.def == 1},
                               {"value", check_[c.index] == 1}});
    return j.dump(2) + "\n";
}

// Follows Linux's link to the running executable, so the result doesn't depend on how the program
// was started. If the link can't be read, the current directory stands in.
fs::path program_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

// The order is the search order: find_preset takes the first match, so presets beside the program
// come before the others. If an appended path is absolute, operator/ drops the part before it.
std::vector<fs::path> preset_dirs() {
    std::vector<fs::path> dirs{program_dir() / "presets"};
#ifdef QUENLOR_INSTALL_PRESET_DIR
    dirs.push_back(program_dir().parent_path() / QUENLOR_INSTALL_PRESET_DIR);
#endif
#ifdef QUENLOR_SOURCE_PRESET_DIR
    dirs.emplace_back(QUENLOR_SOURCE_PRESET_DIR);
#endif
    return dirs;
}

// An existing file wins over a named preset, even when the name has no slash or extension. A name
// that looks like a path is never searched for in the preset directories.
fs::path find_preset(const std::string& name) {
    std::error_code ec;
    if (fs::is_regular_file(name, ec)) return name;
    const bool looks_like_path = name.find('/') != std::string::npos || fs::path(name).extension() == ".json";
    if (!looks_like_path) {
        // Named presets, like slider names, are found whatever their case.
        for (const fs::path& dir : preset_dirs()) {
            // The exact spelling is tried before any other case within a directory, but a loose
            // match here still beats an exact one in a later directory. A directory that can't be
            // opened yields no entries and is passed over.
            const fs::path candidate = dir / (name + ".json");
            if (fs::is_regular_file(candidate, ec)) return candidate;
            for (const auto& entry : fs::directory_iterator(dir, ec))
                if (entry.path().extension() == ".json" && ascii_iequal(entry.path().stem().string(), name) &&
                    fs::is_regular_file(entry.path(), ec))
                    return entry.path();
        }
    }
    // The set sorts the names for the message and lists a preset present in several directories
    // once.
    std::set<std::string> named;
    for (const fs::path& dir : preset_dirs())
        for (const auto& entry : fs::directory_iterator(dir, ec))
            if (entry.path().extension() == ".json") named.insert(entry.path().stem().string());
    std::string known;
    for (const std::string& n : named) known += (known.empty() ? "" : ", ") + n;
    if (!known.empty()) known = " (named presets: " + known + ")";
    throw HostError("no preset '" + name + "': not a file and not a named preset" + known, 2);
}

}  // namespace quenlor::cli
