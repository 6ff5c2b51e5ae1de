// The preview's HTTP server on 127.0.0.1: the page and its assets, the frame pictures, the
// calls that drive the session and a stream of the session's state for every open page. The
// page's files hold no secret and are served to any request naming the bound address; every
// /api/ request must carry the token in a header, and changes must come from the page itself.
//
// Connections are served by libmicrohttpd's event loop, so a client that sends slowly or never
// finishes holds a connection slot, not a thread; event streams are suspended between events
// and hold no thread either.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "preview/session.h"

namespace quenlor::preview {

// What a setting is for, in English, beside the record's own name.
struct SettingHelp {
    std::string alias, description;
};

struct ServerConfig {
    int port = 0;  // 0: any free port
    std::string token;
    std::string input_label;         // the input as given, for the page
    std::filesystem::path input_dir;  // where names from the page are put
    // Targets fixed on the command line; empty: a name the page gives, in input_dir.
    std::filesystem::path preset_target, render_target;
    bool overwrite = false;  // -y: existing targets may be replaced
    std::vector<SettingHelp> slider_help, check_help;  // by index; may be shorter
    // Writes the values as a preset file of the form the run command reads; throws
    // app::HostError (status 2: the target is refused).
    std::function<void(const std::vector<int>& track, const std::vector<int>& check,
                       const std::filesystem::path& file)>
        save_preset;
    // Throws app::HostError (status 2) for a render target the run would refuse or could block on.
    std::function<void(const std::filesystem::path& file)> check_render_target;
};

class PreviewServer {
public:
    PreviewServer(Session& session, ServerConfig config);
    ~PreviewServer();
    PreviewServer(const PreviewServer&) = delete;
    PreviewServer& operator=(const PreviewServer&) = delete;

    // Listens on 127.0.0.1 at the configured port and starts serving; throws app::HostError
    // (status 1) when the port is taken, also by another program that shares ports.
    void bind();
    int port() const;
    // The address to open, token included.
    std::string url() const;
    // Returns when stop() is called (from another thread or a signal-watching one).
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quenlor::preview
