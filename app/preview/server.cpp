/*
 * Serves the preview page and its JSON calls over HTTP on the loopback address, with
 * libmicrohttpd's event loops calling Impl::handle(). Reads are answered on the loop, while a POST
 * puts its connection to sleep and is worked out on a thread of its own. One more thread waits for
 * changes of the session and queues the new state on every open event stream. bind() comes first,
 * since port() and url() need the port it finds; run() then blocks until stop(), and the
 * destructor ends the threads before it stops the library.
 */
#include "preview/server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "preview/access.h"
#include "preview/assets.h"

namespace quenlor::preview {

using app::HostError;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Bounds what one request can make the server keep: a chunk that would pass this size is dropped,
// and the request is answered with 413.
constexpr std::size_t kMaxBody = 16 * 1024;
constexpr const char* kTokenHeader = "X-Quenlor-Token";
// Connections at once: far more than a few pages need, far fewer than the descriptors a
// process gets.
constexpr unsigned kMaxConnections = 512;
// Event loops; a request that waits for the plug-in holds one for that while.
constexpr unsigned kLoops = 4;
// For connections where nothing moves; event streams switch this limit off for themselves in
// open_events().
constexpr unsigned kIdleSeconds = 15;
// An event stream says something this often, which also finds pages that went away.
constexpr auto kKeepAlive = std::chrono::seconds(10);
// Events for render progress come at most this often.
constexpr auto kEventGap = std::chrono::milliseconds(40);

struct Answer {
    int status = 200;
    std::string type = "application/json";
    std::string body;
};

// The message goes through the JSON library, so quotes around a file name in it arrive properly
// escaped.
Answer error_answer(int status, const std::string& message) {
    return Answer{status, "application/json", json{{"error", message}}.dump()};
}

Answer json_answer(const json& j) { return Answer{200, "application/json", j.dump()}; }

// A null view becomes JSON null. The pictures are not part of it: the page fetches them from
// /api/image by the serial given here.
json view_json(const std::shared_ptr<const FrameView>& v) {
    if (!v) return nullptr;
    return {{"serial", v->serial}, {"frame", v->frame}, {"seconds", v->seconds}, {"ms", v->filter_ms}, {"fetched", v->fetched}};
}

const char* render_state_name(RenderStatus::State s) {
    switch (s) {
        case RenderStatus::kRunning: return "running";
        case RenderStatus::kDone: return "done";
        case RenderStatus::kFailed: return "failed";
        case RenderStatus::kCancelled: return "cancelled";
        default: return "idle";
    }
}

// An absent header reads as an empty string, which is how origin_allowed() learns that the browser
// sent none.
std::string header(MHD_Connection* c, const char* name) {
    const char* v = MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
    return v ? v : "";
}

std::string argument(MHD_Connection* c, const char* name) {
    const char* v = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, name);
    return v ? v : "";
}

// What the server keeps of a request while its body arrives, and a change's answer once made.
struct Pending {
    // At most kMaxBody bytes. The whole struct lives from the first handle() call of a request
    // until completed() deletes it.
    std::string body;
    bool too_large = false;
    bool answered = false;  // `answer` is made; the connection was woken to send it
    Answer answer;
};

// One page's event stream: the bytes not yet sent, and whether its connection sleeps until
// there are more.
struct EventStream {
    std::mutex mutex;
    // Guarded by `mutex`. It turns null when the library lets go of the response, and the
    // destructor watches for that before it stops the daemon.
    MHD_Connection* connection = nullptr;
    std::string queued;
    // `suspended` changes under the same lock as the library's suspend and resume calls, so the
    // two stay in step. `closing` ends the stream only once `queued` has been sent.
    bool suspended = false, closing = false;
};

}  // namespace

struct PreviewServer::Impl {
    // Held by reference and used from the loops, the event thread and the threads of changes, so
    // the session has to outlive the server.
    Session& session;
    ServerConfig config;
    // The port really bound, known only after bind(); the configured one may be 0.
    int port = 0;
    int listen_fd = -1;
    MHD_Daemon* daemon = nullptr;

    // Guards the list. Where a stream's own mutex is needed too, this one is taken first; the
    // reverse order could deadlock with push().
    std::mutex streams_mutex;
    std::list<std::shared_ptr<EventStream>> streams;
    std::thread events;

    std::mutex stop_mutex;
    std::condition_variable stop_cv;
    bool stop_requested = false;
    // Atomic because the event loop reads it without a lock. Only the destructor sets it; stop()
    // does not.
    std::atomic<bool> shutting_down{false};

    // Changes answered on threads of their own, so that a long one (a far frame decoded through)
    // holds up no other connection the same loop serves, such as a page's event stream.
    std::mutex changes_mutex;
    // Tells the destructor that `changes_running` fell. The threads of changes are detached, so
    // this count is the only way to wait for them.
    std::condition_variable changes_done;
    int changes_running = 0;

    Impl(Session& s, ServerConfig c) : session(s), config(std::move(c)) {}

    // Puts the connection to sleep while the change is made on a thread of its own, then wakes
    // it to send the answer.
    MHD_Result answer_later(MHD_Connection* c, const std::string& url, Pending* pending) {
        // Has to come before the thread starts: a quick change could otherwise wake the connection
        // before it sleeps, and nothing would wake it again.
        MHD_suspend_connection(c);
        {
            // Counted before the thread exists, so the destructor cannot find zero while a change
            // is about to start.
            std::lock_guard<std::mutex> lock(changes_mutex);
            ++changes_running;
        }
        std::thread([this, c, url, pending] {
            Answer a;
            try {
                // An exception that left this thread would end the process, so failures turn into
                // a 500 answer here.
                a = api("POST", url, c, pending->body);
            } catch (const std::exception& e) {
                a = error_answer(500, e.what());
            }
            // The answer and its flag are written before the wake, because the library then calls
            // handle() again for the same request and sends what it finds. After the wake
            // `pending` must not be touched: completed() may already have deleted it.
            pending->answer = std::move(a);
            pending->answered = true;
            MHD_resume_connection(c);
            // The last use of this Impl. Notifying with the lock still held keeps the destructor
            // from going on before this thread is done with the condition variable.
            std::lock_guard<std::mutex> lock(changes_mutex);
            --changes_running;
            changes_done.notify_all();
        }).detach();
        return MHD_YES;
    }

    // Builds the whole state a page needs, for /api/state, for the first event of a stream and for
    // each later one. Settings, controls, view and render progress come from a single copy of the
    // session's state.
    json state_json() const {
        const FILTER_DLL& r = session.record();
        const Session::State st = session.state();
        // The help lists may be shorter than the filter's settings. With five sliders and three
        // entries, sliders 3 and 4 get an empty alias and description.
        const auto help = [](const std::vector<SettingHelp>& all, int i) {
            return i < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(i)] : SettingHelp{};
        };
        json sliders = json::array(), checks = json::array(), controls = json::array();
        for (int i = 0; i < r.track_n; ++i) {
            const SettingHelp h = help(config.slider_help, i);
            // The filter's record may lack an array or a name, so each pointer is tested, and 0 or
            // an empty string takes its place.
            sliders.push_back({{"index", i},
                               {"name", r.track_name[i] ? r.track_name[i] : ""},
                               {"alias", h.alias},
                               {"description", h.description},
                               {"min", r.track_s ? r.track_s[i] : 0},
                               {"max", r.track_e ? r.track_e[i] : 0},
                               {"default", r.track_default ? r.track_default[i] : 0},
                               {"value", i < static_cast<int>(st.track.size()) ? st.track[i] : 0}});
        }
        for (int i = 0; i < r.check_n; ++i) {
            const SettingHelp h = help(config.check_help, i);
            checks.push_back({{"index", i},
                              {"name", r.check_name[i] ? r.check_name[i] : ""},
                              {"alias", h.alias},
                              {"description", h.description},
                              {"default", r.check_default ? r.check_default[i] : 0},
                              {"value", i < static_cast<int>(st.check.size()) ? st.check[i] : 0}});
        }
        for (const ControlInfo& c : st.controls) {
            // Stays null when the control's font handle matches no font that is still alive, so
            // the page has to choose one itself.
            json font = nullptr;
            for (const FontInfo& f : st.fonts)
                if (f.handle == c.font && !f.deleted)
                    font = {{"height", f.height}, {"weight", f.weight}, {"face", f.face}};
            controls.push_back({{"id", c.id},
                                {"class", c.window_class},
                                {"caption", c.caption},
                                {"style", c.style},
                                {"x", c.x},
                                {"y", c.y},
                                {"width", c.width},
                                {"height", c.height},
                                {"font", font}});
        }
        const Clip& clip = session.clip();
        // Null stands for "none" here: no decoding under way when decoding_to is negative, and no
        // target fixed in the configuration, in which case the page has to send a file name.
        return {{"filter", r.name ? r.name : ""},
                {"input", config.input_label},
                {"width", session.width()},
                {"height", session.height()},
                {"fps", {clip.fps_num, clip.fps_den}},
                {"field_order", clip.field_order},
                {"frame_count", st.frame_count},
                {"frame_count_final", st.frame_count_final},
                {"decoding", st.decoding_to < 0 ? json(nullptr) : json{{"frame", st.decoding_to}, {"at", st.decoding_at}}},
                {"sliders", sliders},
                {"checks", checks},
                {"controls", controls},
                {"view", view_json(st.view)},
                {"render",
                 {{"state", render_state_name(st.render.state)},
                  {"done", st.render.done},
                  {"total", st.render.total},
                  {"target", st.render.target},
                  {"message", st.render.message}}},
                {"preset_target", config.preset_target.empty() ? json(nullptr) : json(config.preset_target.string())},
                {"render_target", config.render_target.empty() ? json(nullptr) : json(config.render_target.string())},
                {"overwrite", config.overwrite}};
    }

    // Only status 200 carries a view and a result; with any other status just the error text goes
    // out.
    Answer reply(const Reply& r) {
        if (r.status != 200) return error_answer(r.status, r.error);
        return json_answer(json{{"view", view_json(r.view)}, {"result", r.result}});
    }

    // Where a file the page names goes: the command line's target, else the bare name in the
    // input's folder, given `extension` when it has none. Empty (with `refusal` set) when refused.
    fs::path target_for(const json& body, const fs::path& fixed, const char* extension, Answer& refusal) {
        fs::path target = fixed;
        if (target.empty()) {
            // A missing name reads as null, fails the string test and gets the same 400 as a bad
            // one, without an exception.
            const json name = body.value("name", json());
            if (!name.is_string() || !plain_file_name(name.get<std::string>())) {
                refusal = error_answer(400,
                                       "give a plain file name: no folders, not starting with '.' or '-', not blank, "
                                       "no control characters or text-direction marks");
                return {};
            }
            target = config.input_dir / name.get<std::string>();
            // With ".mkv" as the extension, "take1" becomes "take1.mkv", while "take1.avi" stays
            // as it is.
            if (!target.has_extension()) target += extension;
        }
        std::error_code ec;
        // Looks at the link itself rather than where it leads, so a symbolic link to nothing
        // counts as existing too. A target fixed in the configuration goes through the same test.
        if (!config.overwrite && fs::exists(fs::symlink_status(target, ec))) {
            refusal = error_answer(409, "'" + target.string() + "' exists; start quenlor preview with -y to overwrite it");
            return {};
        }
        return target;
    }

    // Runs on an event loop for a GET and on a change's own thread for a POST, so several calls
    // can be under way at once. The connection is read only for the arguments of a picture
    // request.
    Answer api(const std::string& method, const std::string& url, MHD_Connection* c, const std::string& raw) {
        const bool post = method == "POST";
        json body;
        if (post) {
            // Parses without exceptions: malformed text gives a discarded value, which is no
            // object and ends in the 400 below. An empty body fails as well, so even a call
            // without parameters, such as the cancel, has to send {}.
            body = json::parse(raw, nullptr, false);
            if (!body.is_object()) return error_answer(400, "the request body is not a JSON object");
        }
        if (!post && url == "/api/state") return json_answer(state_json());
        if (!post && url == "/api/image") {
            const std::string kind = argument(c, "kind");
            long long serial = 0;
            try {
                // An absent serial is an empty string, which makes stoll throw just as letters or
                // a number out of range do.
                serial = std::stoll(argument(c, "serial"));
            } catch (const std::exception&) {
                return error_answer(400, "serial wants a number");
            }
            const auto view = session.view(serial);
            if (!view) return error_answer(404, "that picture is no longer held; ask for the state again");
            // An unknown kind and a picture the view does not have both end as null and get the
            // same answer.
            const auto& rgba = kind == "original" ? view->original_rgba : kind == "filtered" ? view->filtered_rgba : nullptr;
            if (!rgba) return error_answer(400, "kind is original or filtered");
            return Answer{200, "application/octet-stream", *rgba};
        }
        if (!post) return error_answer(404, "no such page");
        if (url == "/api/settings") {
            // The controls a page changed ({"edits": [{"slider"|"check": index, "value": v}, ...]}),
            // or all of them ({"track": [...], "check": [...]}).
            try {
                if (body.contains("edits")) {
                    std::vector<Edit> edits;
                    // The edits are all read before the session sees any, so a bad entry refuses
                    // the whole request and changes nothing. {"slider": 2, "value": 40} becomes
                    // Edit{false, 2, 40}; an entry with both keys counts as a check.
                    for (const json& e : body.at("edits")) {
                        const bool box = e.contains("check");
                        edits.push_back(Edit{box, e.at(box ? "check" : "slider").get<int>(), e.at("value").get<int>()});
                    }
                    return reply(session.edit(edits));
                }
                return reply(session.change_settings(body.at("track").get<std::vector<int>>(),
                                                     body.at("check").get<std::vector<int>>()));
            } catch (const json::exception&) {
                return error_answer(400, "settings want {\"edits\": [{\"slider\": i, \"value\": v}, {\"check\": i, "
                                         "\"value\": 0|1}]} or {\"track\": [ints], \"check\": [ints]}");
            }
        }
        if (url == "/api/frame") {
            // Accepts JSON integers only: 12 passes, while 12.0 and "12" are refused.
            if (!body.contains("frame") || !body["frame"].is_number_integer())
                return error_answer(400, "a frame request wants {\"frame\": N}");
            return reply(session.show(body["frame"].get<int>()));
        }
        if (url == "/api/message") {
            UINT message = 0;
            WPARAM wparam = 0;
            LPARAM lparam = 0;
            try {
                message = body.at("message").get<UINT>();
                // A missing wparam or lparam counts as 0, but one of the wrong type throws and
                // ends in the 400.
                wparam = body.value("wparam", WPARAM{0});
                lparam = body.value("lparam", LPARAM{0});
            } catch (const json::exception&) {
                return error_answer(400, "a message wants {\"message\": N, \"wparam\": N, \"lparam\": N}");
            }
            // The page speaks for the panel's own controls and its keyboard and wheel, nothing else.
            bool known = message == WM_KEYDOWN || message == WM_KEYUP || message == WM_MOUSEWHEEL;
            // The low 16 bits of a WM_COMMAND's wparam are the control's id and the high ones the
            // notification code. 0x000103E9 is code 1 from control 1001, and passes only if the
            // panel has a control with that id.
            if (message == WM_COMMAND)
                for (const ControlInfo& ci : session.state().controls) known = known || ci.id == int(wparam & 0xFFFF);
            if (!known) return error_answer(400, "the page sends only keys, the wheel and its controls' commands");
            return reply(session.message(message, wparam, lparam));
        }
        if (url == "/api/save-preset") {
            Answer refusal;
            const fs::path target = target_for(body, config.preset_target, ".json", refusal);
            if (target.empty()) return refusal;
            // Saves the settings the session holds now; the page sends none with this call, only a
            // name where one is needed.
            const Session::State st = session.state();
            try {
                config.save_preset(st.track, st.check, target);
            } catch (const HostError& e) {
                // Exit status 2 becomes 409, the status target_for() gives for an existing file;
                // other failures become 500.
                return error_answer(e.exit_status() == 2 ? 409 : 500, e.what());
            } catch (const std::exception& e) {
                return error_answer(500, e.what());
            }
            return json_answer(json{{"saved", target.string()}});
        }
        if (url == "/api/render") {
            Answer refusal;
            const fs::path target = target_for(body, config.render_target, ".mkv", refusal);
            if (target.empty()) return refusal;
            try {
                // The check is optional, and it runs before the session is asked to render, so a
                // refused target starts nothing. Exceptions other than HostError go up to
                // answer_later(), which answers 500.
                if (config.check_render_target) config.check_render_target(target);
            } catch (const HostError& e) {
                return error_answer(e.exit_status() == 2 ? 409 : 500, e.what());
            }
            const Reply r = session.render(target.string());
            if (r.status != 200) return error_answer(r.status, r.error);
            // Names only the target. How the render gets on reaches the page through the render
            // part of the state events.
            return json_answer(json{{"target", target.string()}});
        }
        if (url == "/api/render/cancel") {
            session.cancel_render();
            return json_answer(json::object());
        }
        return error_answer(404, "no such call");
    }

    // The library copies the body, because many callers pass a temporary answer. Queuing takes a
    // reference of its own, so destroying the response right afterwards gives up only ours.
    static MHD_Result send(MHD_Connection* c, const Answer& a) {
        MHD_Response* r =
            MHD_create_response_from_buffer(a.body.size(), const_cast<char*>(a.body.data()), MHD_RESPMEM_MUST_COPY);
        if (r == nullptr) return MHD_NO;
        add_headers(r, a.type);
        const MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(a.status), r);
        MHD_destroy_response(r);
        return ok;
    }

    // Shared by ordinary answers and event streams. "no-store" matters because state and pictures
    // change under the same addresses, and "no-referrer" keeps the token in the page's address out
    // of Referer headers.
    static void add_headers(MHD_Response* r, const std::string& type) {
        MHD_add_response_header(r, "Content-Type", type.c_str());
        MHD_add_response_header(r, "Cache-Control", "no-store");
        MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
        MHD_add_response_header(r, "X-Frame-Options", "DENY");
        MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
        MHD_add_response_header(r, "Content-Security-Policy",
                                "default-src 'self'; img-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'");
    }

    // The page's files: no secret in them, so a page opened without the token can say what to do.
    static const assets::Asset* asset_for(const std::string& url) {
        // The library passes the path without its query, so "/?token=..." arrives as "/" and gets
        // index.html. Only exact names from the built-in table match; no path is looked up on
        // disk.
        for (const assets::Asset& a : assets::kAll)
            if (url == std::string("/") + a.name || (url == "/" && std::string(a.name) == "index.html")) return &a;
        return nullptr;
    }

    MHD_Result open_events(MHD_Connection* c) {
        auto stream = std::make_shared<EventStream>();
        stream->connection = c;
        // A new stream starts with the full state, so a page that connects, or connects again, is
        // up to date without asking for it.
        stream->queued = event_text(state_json().dump());
        {
            std::lock_guard<std::mutex> lock(streams_mutex);
            // Tested under the lock that guards the list. The destructor sets the flag before its
            // closing push() takes this lock, so a late stream is either refused here or told to
            // close there.
            if (shutting_down) return send(c, error_answer(503, "the preview is shutting down"));
            streams.push_back(stream);
        }
        // Pages stay connected as long as they like; the keep-alive finds those gone.
        MHD_set_connection_option(c, MHD_CONNECTION_OPTION_TIMEOUT, 0u);
        // The library can hold only a bare pointer, so it gets a shared_ptr on the heap.
        // drop_events() deletes it when the response goes; without a response it has to be deleted
        // here.
        auto* held = new std::shared_ptr<EventStream>(stream);
        MHD_Response* r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, &Impl::read_events, held,
                                                            &Impl::drop_events);
        if (r == nullptr) {
            delete held;
            return MHD_NO;
        }
        add_headers(r, "text/event-stream");
        const MHD_Result ok = MHD_queue_response(c, MHD_HTTP_OK, r);
        MHD_destroy_response(r);
        return ok;
    }

    static std::string event_text(const std::string& data) { return "event: state\ndata: " + data + "\n\n"; }

    // The library calls this whenever the connection can take more bytes. Returning 0 means
    // "nothing yet", which is allowed here because the connection has just been put to sleep.
    static ssize_t read_events(void* cls, uint64_t, char* buf, size_t max) {
        EventStream& s = **static_cast<std::shared_ptr<EventStream>*>(cls);
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.queued.empty()) {
            if (s.closing) return MHD_CONTENT_READER_END_OF_STREAM;
            // Sleeps until push() has more; the connection holds no thread meanwhile.
            s.suspended = true;
            // Still under the stream's lock, so push() cannot see the flag and wake the connection
            // before it really sleeps.
            MHD_suspend_connection(s.connection);
            return 0;
        }
        // An event longer than the buffer leaves in pieces: with room for 16 KiB, a 40 KiB state
        // goes out as 16, 16 and 8.
        const std::size_t n = std::min(max, s.queued.size());
        std::memcpy(buf, s.queued.data(), n);
        s.queued.erase(0, n);
        return static_cast<ssize_t>(n);
    }

    static void drop_events(void* cls) {
        auto* held = static_cast<std::shared_ptr<EventStream>*>(cls);
        {
            std::lock_guard<std::mutex> lock((*held)->mutex);
            (*held)->closing = true;
            (*held)->connection = nullptr;
        }
        // Done after the lock is released, since this may be the last share of the stream and the
        // mutex lives inside it.
        delete held;
    }

    // Queues `text` on every open stream and wakes those asleep; forgets the closed ones.
    void push(const std::string& text, bool close) {
        std::lock_guard<std::mutex> lock(streams_mutex);
        for (auto it = streams.begin(); it != streams.end();) {
            EventStream& s = **it;
            std::lock_guard<std::mutex> stream_lock(s.mutex);
            if (s.connection == nullptr) {
                it = streams.erase(it);
                continue;
            }
            // A page that reads nothing gets no backlog beyond the latest state.
            if (s.queued.size() > (1u << 20)) s.queued.clear();
            s.queued += text;
            s.closing = s.closing || close;
            // The flag is cleared together with the wake, so another push() before the library
            // reads again does not resume a connection that is already awake.
            if (s.suspended) {
                s.suspended = false;
                MHD_resume_connection(s.connection);
            }
            ++it;
        }
    }

    // Tells every page each change of the session's state, the newest only when they come fast.
    void event_loop() {
        long long seen = session.version();
        auto quiet_since = std::chrono::steady_clock::now();
        while (!shutting_down) {
            // Waits in steps of at most 250 ms, so the thread notices a shutdown soon even when
            // nothing changes.
            const long long now_version = session.wait_change(seen, std::chrono::milliseconds(250));
            if (shutting_down) break;
            const auto now = std::chrono::steady_clock::now();
            if (now_version != seen) {
                // This version was taken before the state is read below. A change that slips in
                // between is sent once more in the next round instead of being lost.
                seen = now_version;
                push(event_text(state_json().dump()), false);
                quiet_since = now;
                // Changes during this pause merge into the next event, which holds pages to 25
                // states a second at most.
                std::this_thread::sleep_for(kEventGap);
            } else if (now - quiet_since >= kKeepAlive) {
                // A line that starts with a colon is a comment in an event stream: browsers skip
                // it, but writing it shows whether the connection still works.
                push(": still here\n\n", false);
                quiet_since = now;
            }
        }
    }

    // The library calls this several times for one request: when the headers are in, for each
    // piece of the body, once with no bytes left, and for a POST again after its change is made.
    // The checks run in the call with no bytes left, from the Host header to the body's size,
    // before anything touches the session.
    static MHD_Result handle(void* cls, MHD_Connection* c, const char* url_c, const char* method_c, const char*,
                             const char* upload, size_t* upload_size, void** request_cls) {
        Impl& m = *static_cast<Impl*>(cls);
        if (*request_cls == nullptr) {
            // The headers are in; the answer waits for the whole request, so that the connection
            // can serve the next one.
            *request_cls = new Pending;
            return MHD_YES;
        }
        auto* pending = static_cast<Pending*>(*request_cls);
        // The request passed every check below before its change began, so the finished answer
        // goes straight out.
        if (pending->answered) return send(c, pending->answer);
        if (*upload_size != 0) {
            // With 16,000 bytes held, a piece of 1,000 would make 17,000, above the 16,384
            // allowed. The piece is dropped but still reported as consumed, so the library reads
            // the request to its end and the 413 can be sent.
            if (pending->body.size() + *upload_size > kMaxBody) pending->too_large = true;
            else pending->body.append(upload, *upload_size);
            *upload_size = 0;
            return MHD_YES;
        }
        const std::string url = url_c, method = method_c;
        if (!host_header_allowed(header(c, "Host"), m.port))
            return send(c, error_answer(403, "this server answers only requests for 127.0.0.1:" + std::to_string(m.port)));
        if (method != "GET" && method != "POST") return send(c, error_answer(405, "GET and POST only"));
        // Searching from position 0 only makes this a prefix test. Everything outside /api/ is one
        // of the page's files and needs no token.
        if (url.rfind("/api/", 0) != 0) {
            const assets::Asset* a = method == "GET" ? asset_for(url) : nullptr;
            if (a == nullptr) return send(c, error_answer(404, "no such page"));
            return send(c, Answer{200, a->type, std::string(reinterpret_cast<const char*>(a->data), a->size)});
        }
        // Every call under /api/ needs the header, the event stream included. The page therefore
        // has to read events with fetch, as a browser's EventSource cannot set headers.
        if (!same_secret(header(c, kTokenHeader), m.config.token))
            return send(c, error_answer(403, "missing or wrong token: open the address quenlor preview printed"));
        if (method == "POST" && !origin_allowed(header(c, "Origin"), header(c, "Sec-Fetch-Site"), m.port))
            return send(c, error_answer(403, "changes come only from the preview's own page"));
        if (pending->too_large) return send(c, error_answer(413, "request bodies are at most 16 KiB"));
        // The caller is a C library, which no exception may pass through; a failure on the loop
        // becomes a 500 here. Changes catch their own in answer_later().
        try {
            if (method == "GET" && url == "/api/events") return m.open_events(c);
            if (method == "POST") return m.answer_later(c, url, pending);
            return send(c, m.api(method, url, c, pending->body));
        } catch (const std::exception& e) {
            return send(c, error_answer(500, e.what()));
        }
    }

    // Answers go out at once: a reply and its pictures follow each other, and waiting to fill a
    // packet (Nagle's rule against the browser's delayed acknowledgements) costs tens of ms.
    static void connected(void*, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
        // The library reports the end of a connection here too; the socket option is wanted once,
        // at the start.
        if (code != MHD_CONNECTION_NOTIFY_STARTED) return;
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
        const int yes = 1;
        if (info != nullptr) setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    }

    // Runs when a request ends, whether it was answered or broken off, and frees what handle()
    // allocated. Deleting null is harmless when no Pending was made.
    static void completed(void*, MHD_Connection*, void** request_cls, MHD_RequestTerminationCode) {
        delete static_cast<Pending*>(*request_cls);
        *request_cls = nullptr;
    }
};

PreviewServer::PreviewServer(Session& session, ServerConfig config)
    : impl_(std::make_unique<Impl>(session, std::move(config))) {}

PreviewServer::~PreviewServer() {
    Impl& m = *impl_;
    // Releases a run() that may still be waiting. The steps after it keep their order: the event
    // thread first, then the changes, then the streams, and the library last, as the others call
    // into it.
    stop();
    m.shutting_down = true;
    if (m.events.joinable()) m.events.join();
    {
        // The changes under way wake their connections before the library stops.
        std::unique_lock<std::mutex> lock(m.changes_mutex);
        m.changes_done.wait(lock, [&m] { return m.changes_running == 0; });
    }
    // Streams end (their pages hear that the server stopped) and no connection stays asleep,
    // which the library needs before it stops.
    m.push("", true);
    if (m.daemon != nullptr) {
        // Give the streams a moment to send their end.
        for (int i = 0; i < 20; ++i) {
            {
                std::lock_guard<std::mutex> lock(m.streams_mutex);
                bool open = false;
                for (const auto& s : m.streams) {
                    std::lock_guard<std::mutex> stream_lock(s->mutex);
                    open = open || s->connection != nullptr;
                }
                // Stops waiting once no stream has a connection left. A page that does not read
                // delays the end by about 200 ms at most, 20 rounds of 10 ms.
                if (!open) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            m.push("", true);
        }
        // Also closes the listening socket, which belongs to the library once it has started. That
        // is why the other branch closes it only when there is no daemon.
        MHD_stop_daemon(m.daemon);
    } else if (m.listen_fd >= 0) {
        close(m.listen_fd);
    }
}

void PreviewServer::bind() {
    Impl& m = *impl_;
    const std::string where = "127.0.0.1:" + std::to_string(m.config.port);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw HostError(std::string("cannot open a socket: ") + std::strerror(errno));
    // SO_REUSEADDR lets a restarted preview take its port back from connections still closing;
    // a port another socket listens on stays refused (no SO_REUSEPORT, which would share it).
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m.config.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
        // Saved first, because close() may overwrite errno before the message is made.
        const int err = errno;
        close(fd);
        if (m.config.port == 0) throw HostError(std::string("cannot listen on 127.0.0.1: ") + std::strerror(err));
        throw HostError("cannot listen on " + where + ": " +
                        (err == EADDRINUSE ? std::string("the port is taken") : std::string(std::strerror(err))) +
                        "; give another with --port N, or --port 0 for any free one");
    }
    // With port 0 the kernel picks a free one, so the real number is read back. It has to be known
    // before the daemon starts, as handle() compares Host headers with it.
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m.port = ntohs(addr.sin_port);
    // Stored before the daemon starts, so that the destructor can close the socket if the start
    // fails.
    m.listen_fd = fd;
    // Suspending has to be allowed at the start, as both answer_later() and read_events() depend
    // on it. The port argument is 0 because the library is given a socket that already listens.
    m.daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &Impl::handle,
        &m, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_THREAD_POOL_SIZE, kLoops, MHD_OPTION_CONNECTION_LIMIT,
        kMaxConnections, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_NOTIFY_COMPLETED, &Impl::completed,
        nullptr, MHD_OPTION_NOTIFY_CONNECTION, &Impl::connected, nullptr, MHD_OPTION_END);
    if (m.daemon == nullptr) throw HostError("cannot serve on " + where + ": the HTTP library would not start");
    // Started last, when nothing in bind() can fail any more except the start of this thread
    // itself.
    m.events = std::thread([&m] { m.event_loop(); });
}

int PreviewServer::port() const { return impl_->port; }

// Right only after bind(). The token is in the query for the page to pick up; the server itself
// accepts it only as a request header.
std::string PreviewServer::url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->config.token;
}

void PreviewServer::run() {
    std::unique_lock<std::mutex> lock(impl_->stop_mutex);
    // The condition is tested before waiting, so a stop() that came before run() makes it return
    // at once.
    impl_->stop_cv.wait(lock, [&] { return impl_->stop_requested; });
}

// Only ends run(): requests are still answered until the server is destroyed. Calling it again
// does no harm, and the destructor does so itself.
void PreviewServer::stop() {
    {
        std::lock_guard<std::mutex> lock(impl_->stop_mutex);
        impl_->stop_requested = true;
    }
    impl_->stop_cv.notify_all();
}

}  // namespace quenlor::preview
