// The preview subcommand: the filter's settings panel and the picture in a browser, served on
// 127.0.0.1 until Ctrl-C.
#pragma once

#include <string>

#include "run.h"

namespace quenlor::cli {

struct PreviewRequest {
    std::string input;
    int port = 0;  // 0: any free port
    SettingsRequest settings;  // save_preset: the "Save preset" button's file
    std::string output;        // the "Render clip" button's file; empty: a name given in the page
    bool overwrite = false;
    std::string format;  // as for run: y4m, yc (with the size) or probed
    int width = RunRequest::kNotGiven, height = RunRequest::kNotGiven;
    std::string interlace;
    int threads = 0;  // the filter's threads; 0: one per core this process may run on
};

int preview_command(const PreviewRequest& request);

}  // namespace quenlor::cli
