// The preview's HTTP server on 127.0.0.1: the page and its assets, the frame pictures, and the
// calls that drive the session. Every request must carry the token and a Host header naming the
// bound address; request bodies are small.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "preview/session.h"

namespace quenlor::preview {

struct ServerConfig {
    int port = 0;  // 0: any free port
    std::string token;
    std::string input_label;         // the input as given, for the page
    std::filesystem::path input_dir;  // where names from the page are put
    // Targets fixed on the command line; empty: a name the page gives, in input_dir.
    std::filesystem::path preset_target, render_target;
    bool overwrite = false;  // -y: existing targets may be replaced
    // Writes the values as a preset file of the form the run command reads.
    std::function<void(const std::vector<int>& track, const std::vector<int>& check,
                       const std::filesystem::path& file)>
        save_preset;
};

class PreviewServer {
public:
    PreviewServer(Session& session, ServerConfig config);
    ~PreviewServer();
    PreviewServer(const PreviewServer&) = delete;
    PreviewServer& operator=(const PreviewServer&) = delete;

    // Binds 127.0.0.1 on the configured port; throws app::HostError (status 1) when it is taken.
    void bind();
    int port() const;
    // The address to open, token included.
    std::string url() const;
    // Serves until stop() (from another thread or a signal-watching one).
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quenlor::preview
