// quenlor: the command-line host of the Quenlor filter plug-in.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include <CLI/CLI.hpp>

#include "core/filter_limits.h"
#include "core/plugin_host.h"
#include "output_file.h"
#include "preview_command.h"
#include "run.h"
#include "settings.h"

#ifndef QUENLOR_VERSION
// Used when the build defines no version. It has to stay a string literal, because version_text()
// joins it to its neighbours by literal concatenation.
#define QUENLOR_VERSION "0.0.0"
#endif

namespace {

// The picture sizes the filter takes, as the help states them.
std::string picture_limits() {
    const std::string w = std::to_string(quenlor::app::kMaxPictureWidth);
    // Built from the same constants as the option help below, so a changed limit shows up in all
    // the help texts at once.
    return "up to " + w + " x " + std::to_string(quenlor::app::kPluginMaxRows) + ", and " + w + " x " +
           std::to_string(quenlor::app::kMaxTiledRows) + " in tiles";
}
// Shared by the run and preview subcommands, so both state the same range.
const std::string kWidthHelp = "Width of raw yc input (1.." + std::to_string(quenlor::app::kMaxPictureWidth) + ")";
const std::string kHeightHelp = "Height of raw yc input (1.." + std::to_string(quenlor::app::kMaxTiledRows) + "; over " +
                                std::to_string(quenlor::app::kPluginMaxRows) + " in tiles)";

using quenlor::app::HostError;
using namespace quenlor::cli;

// Options shared by the subcommands that touch the plug-in's settings.
void add_settings_options(CLI::App& cmd, SettingsRequest& s,
                          const char* save_preset_help = "Write the resulting settings to a JSON preset file") {
    // Each option stores a reference into `s` and fills it only when the command line is parsed.
    // The request must therefore outlive the CLI::App, which is why main() keeps its requests as
    // locals beside the app.
    cmd.add_option("--plugin", s.plugin, "Plug-in file to load (default: quenlor.auf next to the program)")
        ->type_name("PATH");
    cmd.add_option("--preset", s.preset,
                   "Preset to start from: a JSON file, or a named preset (light, medium, strong, dv411)")
        ->type_name("NAME|FILE");
    // An option bound to a vector would otherwise take all the values that follow it. With extra
    // arguments off, each --set takes exactly one, so in "--set KTLY=12 clip.avi" the file name is
    // still left for INPUT; repeating the option appends to the list.
    cmd.add_option("--set", s.sets, "Set a slider by name, alias or index, e.g. --set KTLY=12, --set luma-strength=12, --set 8=-10 "
                   "(repeatable; 'quenlor settings' lists them)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    // One value per --check, for the same reason as --set.
    cmd.add_option("--check", s.checks,
                   "Switch a check box on by name, alias or index (NAME=0 switches it off), e.g. --check ringing, "
                   "--check 4 (repeatable)")
        ->type_name("NAME[=0|1]")
        ->allow_extra_args(false);
    cmd.add_option("--save-preset", s.save_preset, save_preset_help)
        ->type_name("FILE");
}

// The version, and the plug-in file that a command without --plugin would load.
std::string version_text() {
    // CLI11 calls this function when --version is met, so the file system is not looked at on
    // other runs.
    const std::string plugin = default_plugin_path();
    std::error_code ec;
    // The error_code overload does not throw on a file system error: a path that can't be examined
    // is reported as not found, and the version is still printed.
    const bool found = std::filesystem::is_regular_file(plugin, ec);
    return "quenlor " QUENLOR_VERSION "\nplug-in: " + plugin + (found ? "" : " (not found)");
}

// Works on the plug-in's record alone, without filtering anything. Errors leave as exceptions,
// which main() turns into a message and an exit status.
int settings_command(const SettingsRequest& request, bool as_json, bool overwrite) {
    // Declared before `settings`, which is built from its record, so the host is destroyed after
    // it.
    quenlor::app::PluginHost host(request.plugin.empty() ? default_plugin_path() : request.plugin);
    Settings settings(host.record());
    // The order matters: the preset is the starting point, and the single sliders and check boxes
    // go on top of it. With "--preset strong --set KTLY=12" the 12 is applied after the preset;
    // loading the preset last could undo it. Repeated options are applied in the order given.
    if (!request.preset.empty()) settings.load_preset(find_preset(request.preset));
    for (const std::string& s : request.sets) settings.set_slider(s);
    for (const std::string& c : request.checks) settings.set_check(c);
    // The empty input name skips the test for writing over the input file, as this command has no
    // input. Saving comes before printing, so a refused or failed save throws and leaves no table
    // on standard output. "-" is refused as a target, which keeps the preset from mixing with the
    // table.
    if (!request.save_preset.empty())
        write_file_safely(request.save_preset, settings.preset_text(), "", overwrite, "preset");
    std::cout << (as_json ? settings.json() : settings.table());
    return 0;
}

}  // namespace

// Declares the options of the three subcommands, each bound to its own request object, then parses
// once and hands the filled request to the chosen command. Nothing is loaded or opened until
// parsing has succeeded.
int main(int argc, char** argv) {
    CLI::App app{"Quenlor: removes noise from standard-definition video (" + picture_limits() +
                     ") through the quenlor.auf filter plug-in.",
                 "quenlor"};
    app.set_version_flag("--version", version_text, "Print the version and the plug-in file it loads, then exit");
    // Exactly one subcommand: none, or two, is a parse error.
    app.require_subcommand(1);
    app.footer("Run 'quenlor SUBCOMMAND --help' for the options of each. Exit status: 0 done, 1 failed, 2 bad usage.");

    RunRequest run;
    CLI::App* run_cmd = app.add_subcommand("run", "Denoise a video file or a y4m pipe");
    run_cmd->add_option("INPUT", run.input, "Input video: a file, or - for y4m on standard input")->required()->type_name("PATH");
    run_cmd->add_option("-o,--output", run.output, "Output video: a file, or - for y4m on standard output")
        ->required()
        ->type_name("PATH");
    run_cmd->add_flag("-y,--overwrite", run.overwrite, "Overwrite an existing output (and --save-preset) file");
    run_cmd->add_flag("-q,--quiet", run.quiet, "Print nothing but errors and warnings");
    run_cmd->add_flag("-v,--verbose", run.verbose, "Show FFmpeg's own warnings and errors too, and at the end the picture copies and conversions per output frame");
    add_settings_options(*run_cmd, run.settings);
    run_cmd->add_option("--format", run.format,
                        "Input format: y4m, or yc for raw PIXEL_YC (needs --width and --height); default: probed")
        ->check(CLI::IsMember({"y4m", "yc"}));
    run_cmd->add_option("--width", run.width, kWidthHelp);
    run_cmd->add_option("--height", run.height, kHeightHelp);
    run_cmd->add_option("--rate", run.rate, "Frame rate of raw yc input (default 30000/1001)");
    run_cmd->add_option("--interlace", run.interlace, "Field order of the input, overriding what it says")
        ->check(CLI::IsMember({"tff", "bff", "progressive"}));
    run_cmd->add_flag("--strict", run.strict,
                      "Refuse an input whose data ends in damage (a cut-off file) instead of filtering it up "
                      "to its last good frame");
    run_cmd->add_option("--start", run.start,
                        "Filter from this time of the input on: seconds (12.5) or [H:]M:S (1:02.5); the frames "
                        "before still feed the filter's window")
        ->type_name("TIME");
    // The check runs during parsing, so --frames 0 ends as bad usage with status 2 before the
    // input is touched.
    run_cmd->add_option("--frames", run.frames, "Filter this many frames (from --start)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    run_cmd->add_option("--duration", run.duration, "Filter this long a part (from --start): seconds or [H:]M:S")
        ->type_name("TIME");
    run_cmd->add_option("-j,--jobs", run.jobs,
                        "Worker processes filtering the clip in chunks, with the same output as one "
                        "(default: one per core)")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");
    run_cmd->add_option("--threads", run.threads,
                        "Threads the filter computes each frame on, shared among the --jobs workers (each gets "
                        "an equal share, at least one); the output is the same for every N "
                        "(default: one per core this process may use)")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");
    run_cmd->add_option("--output-format", run.output_format,
                        "Output format: y4m, yc or any muxer name (default: from the extension; y4m for -)");
    run_cmd->add_option("--codec", run.codec, "Video encoder (default: lossless FFV1 where the container holds it, MPEG-2 for .mpg and .vob, "
                        "else the container's own)");
    run_cmd->add_option("--audio-codec", run.audio_codec,
                        "Audio encoder for the input's audio, or copy (default: copied, or encoded with the "
                        "container's own codec where it can't hold it)")
        ->type_name("NAME|copy");
    run_cmd->add_option("--pix-fmt", run.pixel_format,
                        "Pixel format of the output, e.g. yuv420p (default: as the input)");
    // One value per --codec-opt, as for --set, so an INPUT that follows is not taken for another
    // encoder option.
    run_cmd->add_option("--codec-opt", run.codec_opts, "Encoder option, e.g. --codec-opt crf=18 (repeatable)")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false);

    SettingsRequest settings;
    bool settings_json = false;
    CLI::App* settings_cmd =
        app.add_subcommand("settings", "Print the plug-in's sliders and check boxes (index, name, range, default)");
    add_settings_options(*settings_cmd, settings);
    settings_cmd->add_flag("--json", settings_json, "Print as JSON");
    // Kept apart from the request and passed to settings_command() as an argument of its own.
    bool settings_overwrite = false;
    settings_cmd->add_flag("-y,--overwrite", settings_overwrite, "Overwrite an existing --save-preset file");

    PreviewRequest preview;
    CLI::App* preview_cmd = app.add_subcommand(
        "preview", "Show the settings panel and original/filtered frames in a browser (a server on 127.0.0.1)");
    preview_cmd->add_option("INPUT", preview.input, "Input video file (not a pipe: the preview seeks in it)")
        ->required()
        ->type_name("PATH");
    preview_cmd->add_option("--port", preview.port, "Port to listen on (default 0: any free port)");
    // The help text is replaced here because the file is written by a button in the page, not at
    // the end of the command.
    add_settings_options(*preview_cmd, preview.settings,
                         "File the page's \"Save preset\" button writes (default: a name given in the page, in the "
                         "input's folder)");
    preview_cmd->add_option("-o,--output", preview.output,
                            "File the page's \"Render clip\" button writes (default: a name given in the page, in the "
                            "input's folder)")
        ->type_name("PATH");
    preview_cmd->add_flag("-y,--overwrite", preview.overwrite, "Let the buttons overwrite existing files");
    preview_cmd->add_option("--format", preview.format, "Input format: y4m, or yc for raw PIXEL_YC (needs --width and --height)")
        ->check(CLI::IsMember({"y4m", "yc"}));
    preview_cmd->add_option("--width", preview.width, kWidthHelp);
    preview_cmd->add_option("--height", preview.height, kHeightHelp);
    preview_cmd->add_option("--interlace", preview.interlace, "Field order of the input, overriding what it says")
        ->check(CLI::IsMember({"tff", "bff", "progressive"}));
    preview_cmd->add_option("--threads", preview.threads,
                            "Threads the filter computes each frame on; the output is the same for every N "
                            "(default: one per core this process may use)")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as exceptions too: exit() prints their text and
        // returns 0. For real errors it prints the message and returns a code of its own, such as
        // 106 for a missing required option, which becomes the 2 that the footer promises.
        const int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }

    // Must come before any command creates an output file, since these handlers remove the
    // temporary file when a signal ends the run. From here on a closed pipe also shows up as a
    // write error instead of killing the process.
    install_signal_handlers();
    try {
        // A CLI::App converts to true when its subcommand was given on the command line.
        if (*run_cmd) return run_command(run);
        if (*settings_cmd) return settings_command(settings, settings_json, settings_overwrite);
        if (*preview_cmd) return preview_command(preview);
    } catch (const HostError& e) {
        // Pushes out what was already printed, so that it precedes the error message when both
        // streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "quenlor: %s\n", e.what());
        // The error carries its own status: an existing output without -y gives 2, a failed write
        // 1. A worker process's status arrives this way too, since WorkerPool::run() rethrows it
        // in a HostError.
        return e.exit_status();
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, its base class, and reported with a fixed text that needs
        // no further memory.
        std::fprintf(stderr, "quenlor: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quenlor: %s\n", e.what());
        return 1;
    }
    // Not reached after a successful parse, because require_subcommand(1) makes one of the three
    // tests true.
    return 0;
}
