// The run subcommand: decode, filter every frame through the plug-in, encode.
#pragma once

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace quenlor::engine {
class ClipRunner;
}

namespace quenlor::cli {

// What the command line asks of the plug-in's settings, applied in this order: the preset,
// then each --set, then each --check.
struct SettingsRequest {
    std::string plugin;  // empty: quenlor.auf next to the program
    std::string preset;
    std::vector<std::string> sets, checks;
    std::string save_preset;
};

struct RunRequest {
    std::string input, output;
    bool overwrite = false, quiet = false;
    bool verbose = false;  // FFmpeg's own warnings and errors on stderr
    SettingsRequest settings;
    // Input: container formats are probed; "y4m" and "yc" (raw PIXEL_YC, needs the size) are
    // the host's own.
    std::string format;
    static constexpr int kNotGiven = INT_MIN;
    int width = kNotGiven, height = kNotGiven;  // raw yc input's size
    std::string rate;       // raw input frame rate, e.g. 30000/1001
    std::string interlace;  // tff, bff, progressive: overrides the input's field order
    bool strict = false;    // a container whose data ends in damage is refused, not cut short
    // The part to filter: from `start` (seconds or [H:]M:S), `frames` frames (0: all) or for
    // `duration`; the filter's window still reads the frames around the part.
    std::string start, duration;
    int frames = 0;
    // Output: the encoder is chosen from the output's extension unless given.
    std::string output_format, codec, pixel_format, audio_codec;
    std::vector<std::string> codec_opts;
    int jobs = 0;  // worker processes; 0: one per core this process may run on
    int threads = 0;  // the filter's threads, shared among the workers; 0: one per core
};

std::string default_plugin_path();

// For a caller that drives the run: an engine with its plug-in already loaded, whose view may be
// started (its lifecycle stays the caller's; the run only sets the settings, the clip and starts
// saving, on the engine's threads, without worker processes), and a progress callback after each
// frame that stops the run when it returns false.
struct RunHooks {
    engine::ClipRunner* runner = nullptr;
    std::function<bool(int done, int total)> progress;
};

int run_command(const RunRequest& request, const RunHooks& hooks = {});

}  // namespace quenlor::cli
