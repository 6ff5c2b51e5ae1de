/*
 * Serves an interactive preview of one input file until a stop signal arrives, then returns 0. The
 * request and the input are checked first, then the clip goes into a Session, which shares its
 * plug-in record with the settings, the page's help texts and the preset callback. Renders asked
 * for in the page go back through run_command on the engine the session hands over. The order
 * matters: signals are blocked before any thread starts, and the first frame must succeed before
 * the server binds its port. Bad requests and failures leave as HostError.
 */
#include "preview_command.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "engine/clip_runner.h"
#include "preview/access.h"
#include "preview/reader_clip.h"
#include "preview/server.h"
#include "preview/session.h"
#include "output_file.h"
#include "setting_names.h"
#include "settings.h"
#include "video/video_io.h"

namespace quenlor::cli {

using app::HostError;
namespace fs = std::filesystem;

namespace {

// The preview goes back and forth in the clip, which a pipe or a device can't do.
void require_seekable_file(const std::string& input) {
    const std::string fix = "; save the stream to a file first, e.g. ffmpeg -i ... -c:v ffv1 clip.mkv";
    if (input == "-") throw HostError("the preview needs an input file it can go back in, not standard input" + fix, 2);
    // stat follows symbolic links, so a link to a FIFO or a folder is judged by what it points at.
    struct stat st {};
    if (stat(input.c_str(), &st) != 0) throw HostError("cannot open the input '" + input + "': no such file", 1);
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode))
        throw HostError("the input '" + input + "' is a pipe or a device, and the preview needs to go back in it" + fix, 2);
    if (S_ISDIR(st.st_mode)) throw HostError("the input '" + input + "' is a folder; give a video file", 2);
}

// Stops the server on SIGINT, SIGTERM or SIGHUP, which the other threads never see.
class StopOnSignal {
public:
    // The thread sleeps in sigwait, which needs the set blocked in every thread, so block() must
    // have run before. A signal that came during the set-up stays pending and is taken as soon as
    // the thread waits.
    explicit StopOnSignal(preview::PreviewServer& server) {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGHUP);
        sigaddset(&set_, SIGUSR1);
        thread_ = std::thread([this, &server] {
            int signal_number = 0;
            sigwait(&set_, &signal_number);
            if (signal_number != SIGUSR1) server.stop();
        });
    }
    // SIGUSR1 wakes the thread without stopping the server, for the case that run() ended by
    // itself. After a stop signal the thread may be finished already, but its handle stays valid
    // until join.
    ~StopOnSignal() {
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }
    // Blocks the signals in the calling thread and in the threads it starts afterwards.
    static void block() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        sigaddset(&set, SIGUSR1);
        // New threads inherit this mask. A thread started before it could still take SIGINT by its
        // default action and end the process.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }

private:
    // Filled before the thread starts and read by it through `this`, so the object must stay in
    // place until the join.
    sigset_t set_;
    std::thread thread_;
};

}  // namespace

int preview_command(const PreviewRequest& rq) {
    if (rq.port < 0 || rq.port > 65535) throw HostError("--port wants 0 .. 65535, not " + std::to_string(rq.port), 2);
    if (rq.format == "yc" && (rq.width == RunRequest::kNotGiven || rq.height == RunRequest::kNotGiven))
        throw HostError("raw yc input needs its size: give --width W --height H", 2);
    require_seekable_file(rq.input);

    // The threads started from here on leave these signals to the signal thread.
    StopOnSignal::block();

    app::InputOptions in_opts;
    in_opts.path = rq.input;
    in_opts.format = rq.format;
    in_opts.width = std::max(rq.width, 0);
    // A negative size becomes 0 here; for yc both sizes have been given by now.
    in_opts.height = std::max(rq.height, 0);
    if (!rq.interlace.empty()) in_opts.interlace_override = app::parse_field_order(rq.interlace);
    // The run command asks for kInOrder; here frames are wanted in any order.
    std::unique_ptr<app::VideoReader> reader = engine::open_input(in_opts, engine::Access::kAnyFrame);

    const std::string plugin_path = rq.settings.plugin.empty() ? default_plugin_path() : rq.settings.plugin;
    preview::Clip clip = preview::clip_of_reader(std::move(reader));

    // Rendering is the run command on the preview's engine, with its settings and threads.
    const auto render = [rq, plugin_path](engine::ClipRunner& runner, const std::vector<int>& track,
                                          const std::vector<int>& check, const std::string& target,
                                          const std::function<bool(int, int)>& progress) {
        // run_command opens the input again by its path, so a render doesn't use the reader that
        // the preview's clip took over.
        RunRequest run;
        run.input = rq.input;
        run.output = target;
        run.overwrite = rq.overwrite;
        // Drops the notes and the progress line; warnings still reach stderr.
        run.quiet = true;
        run.format = rq.format;
        run.width = rq.width;
        run.height = rq.height;
        run.interlace = rq.interlace;
        run.settings.plugin = plugin_path;
        // Settings travel as INDEX=VALUE texts, as --set would give them: track {5, -3} becomes
        // "0=5" and "1=-3".
        for (std::size_t i = 0; i < track.size(); ++i) run.settings.sets.push_back(std::to_string(i) + "=" + std::to_string(track[i]));
        for (std::size_t i = 0; i < check.size(); ++i)
            run.settings.checks.push_back(std::to_string(i) + "=" + (check[i] == 1 ? "1" : "0"));
        RunHooks hooks;
        // With a runner given, run_command neither loads the plug-in again nor forks workers, and
        // leaves the thread count alone.
        hooks.runner = &runner;
        // When this returns false, run_command throws before the output is committed, so a
        // cancelled render gives no file.
        hooks.progress = progress;
        run_command(run, hooks);
    };
    const int threads = rq.threads > 0 ? rq.threads : app::available_cores();
    preview::Session session(plugin_path, std::move(clip), render, threads);

    Settings settings(session.record());
    // The preset comes first so that single settings from the command line override its values.
    if (!rq.settings.preset.empty()) settings.load_preset(find_preset(rq.settings.preset));
    for (const std::string& s : rq.settings.sets) settings.set_slider(s);
    for (const std::string& c : rq.settings.checks) settings.set_check(c);

    preview::ServerConfig config;
    config.port = rq.port;
    config.token = preview::random_token();
    config.input_label = rq.input;
    const fs::path input_path(rq.input);
    // "clips/a.mkv" gives "clips"; a bare "a.mkv" has no parent path and gives ".".
    config.input_dir = input_path.has_parent_path() ? input_path.parent_path() : fs::path(".");
    config.preset_target = rq.settings.save_preset;
    config.render_target = rq.output;
    config.overwrite = rq.overwrite;
    // The save_preset callback keeps this reference, so the session must outlive the config and
    // the server; it is declared before both and therefore destroyed after them.
    const FILTER_DLL& record = session.record();
    // The page explains each setting as `quenlor settings` does.
    const std::string filter = record.name ? record.name : "";
    // Help entries are pushed in the record's order, so entry i belongs to slider i. A null name
    // is looked up as an empty one.
    for (int i = 0; i < record.track_n; ++i) {
        const SettingName n = setting_name(filter, false, record.track_name[i] ? record.track_name[i] : "");
        config.slider_help.push_back({n.alias, n.description});
    }
    for (int i = 0; i < record.check_n; ++i) {
        const SettingName n = setting_name(filter, true, record.check_name[i] ? record.check_name[i] : "");
        config.check_help.push_back({n.alias, n.description});
    }
    // Files the page asks for are plain files only: a FIFO or device there would hold up the
    // server (a preset) or the plug-in's thread (a render).
    config.save_preset = [&record, rq](const std::vector<int>& track, const std::vector<int>& check,
                                       const fs::path& file) {
        // Starts from a fresh Settings and sets the values the page sent, so the command line's
        // own settings don't leak into the saved preset.
        Settings s(record);
        for (std::size_t i = 0; i < track.size(); ++i) s.set_slider(std::to_string(i) + "=" + std::to_string(track[i]));
        for (std::size_t i = 0; i < check.size(); ++i) s.set_check(std::to_string(i) + "=" + (check[i] == 1 ? "1" : "0"));
        write_file_safely(file.string(), s.preset_text(), rq.input, rq.overwrite, "preset", true);
    };
    config.check_render_target = [rq](const fs::path& file) {
        const std::string named = "the output '" + file.string() + "'";
        struct stat out {}, in {};
        // An existing regular file passes here even without overwrite; OutputFile refuses it when
        // the render starts. A missing one (ENOENT) is the normal case, while other errors, such
        // as a folder that can't be searched, are refused.
        if (stat(file.c_str(), &out) == 0) {
            if (S_ISDIR(out.st_mode)) throw HostError(named + " is a folder; give a file name", 2);
            if (!S_ISREG(out.st_mode)) throw HostError(named + " is a pipe, device or socket; give the name of a file", 2);
            // Device and inode are compared rather than names, which also catches a hard link or
            // another spelling of the path.
            if (stat(rq.input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
                throw HostError(named + " is the input file; give another name", 2);
        } else if (errno != ENOENT) {
            throw HostError("cannot use " + named + ": " + std::strerror(errno), 2);
        }
        app::check_output_name(file.string());
    };
    // A target fixed on the command line is checked before anything is served.
    if (!config.render_target.empty()) config.check_render_target(config.render_target);

    // Filters the first frame with the starting settings, so a plug-in or decoding failure ends
    // the command before an address is printed.
    const preview::Reply first = session.start(settings.track(), settings.check());
    if (first.status != 200) throw HostError("the preview could not show the first frame: " + first.error, 1);

    preview::PreviewServer server(session, config);
    // Must come before url(): with port 0 the system picks the port only on binding.
    server.bind();
    // The address goes alone to stdout, the prose to stderr, so a script can read it. The flush is
    // needed because stdout is fully buffered on a pipe.
    std::printf("%s\n", server.url().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "quenlor: previewing '%s' (%s); open the address above in a browser on this machine. Ctrl-C stops.\n",
                 rq.input.c_str(), settings.filter_name().c_str());
    {
        // Lives only as long as run(); leaving the block joins the signal thread before the
        // session's state is read.
        StopOnSignal stop(server);
        server.run();
    }
    const preview::RenderStatus render_status = session.state().render;
    if (render_status.state == preview::RenderStatus::kRunning)
        std::fprintf(stderr,
                     "quenlor: preview stopped during the render to '%s' (%d frames done); the render is cancelled "
                     "and nothing is left of it\n",
                     render_status.target.c_str(), render_status.done);
    else
        std::fprintf(stderr, "quenlor: preview stopped; open pages can no longer change anything\n");
    return 0;
}

}  // namespace quenlor::cli
