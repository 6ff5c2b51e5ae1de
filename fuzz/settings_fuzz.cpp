// Fuzz target: preset files and the --set / --check arguments, against the registration record
// of the real plug-in file. Whatever is accepted must leave every slider in its range and every
// check box 0 or 1, and survive saving and loading back; whatever is refused is bad usage
// (status 2).
//
// Input: a preset file's text, optionally followed by a NUL byte and lines of arguments: 's'
// then a --set argument, or 'c' then a --check argument.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/plugin_host.h"
#include "fuzz_support.h"
#include "plugin_file.h"
#include "settings.h"

using quenlor::app::HostError;
using quenlor::cli::Settings;

namespace {

void check_ranges(const Settings& s) {
    for (const auto& c : s.sliders())
        if (s.track()[c.index] < c.min || s.track()[c.index] > c.max) std::abort();
    for (const auto& c : s.checks())
        if (s.check()[c.index] != 0 && s.check()[c.index] != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static quenlor::app::PluginHost host(quenlor::fuzz::plugin_file());
    static quenlor::fuzz::MemoryFile preset, saved;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view json_text = input.substr(0, nul);
    const std::string_view arguments = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    Settings settings(host.record());
    try {
        if (!json_text.empty()) settings.load_preset(preset.fill(data, json_text.size()));
        std::size_t at = 0;
        while (at < arguments.size()) {
            const std::size_t end = std::min(arguments.find('\n', at), arguments.size());
            const std::string line(arguments.substr(at, end - at));
            at = end + 1;
            if (line.empty()) continue;
            if (line[0] == 's') settings.set_slider(line.substr(1));
            else if (line[0] == 'c') settings.set_check(line.substr(1));
        }
    } catch (const HostError& e) {
        if (e.exit_status() != 2) std::abort();
    }
    check_ranges(settings);
    (void)settings.describe_sliders();
    (void)settings.describe_checks();
    (void)settings.table();
    if (!nlohmann::json::accept(settings.json())) std::abort();

    const std::string text = settings.preset_text();
    Settings reloaded(host.record());
    reloaded.load_preset(saved.fill(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (reloaded.track() != settings.track() || reloaded.check() != settings.check()) std::abort();
    return 0;
}
