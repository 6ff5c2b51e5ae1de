/*
 * Serves the preview page and its JSON interface over HTTP on 127.0.0.1. The constructor registers
 * the routes, bind settles the port, and run then serves until stop. A request first passes the
 * Host and token checks in the pre-routing handler; its handler then reads the JSON body, calls
 * the Session, which holds the values, pictures and render, and turns the answer into JSON. Errors
 * raised here go out as an object with an "error" text and a matching status.
 */
#include "preview/server.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "preview/access.h"
#include "preview/assets.h"

namespace quenlor::preview {

using app::HostError;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Request bodies are short JSON objects, so this bounds what is read into memory for one.
constexpr std::size_t kMaxBody = 16 * 1024;
constexpr const char* kTokenHeader = "X-Quenlor-Token";
constexpr const char* kTokenCookie = "quenlor_token";

void send_error(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(json{{"error", message}}.dump(), "application/json");
}

// A missing view becomes JSON null, which the page has to expect in the state.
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

// The JSON body of a request, or null (with the error sent) when it is not an object.
json body_of(const httplib::Request& req, httplib::Response& res) {
    // With exceptions off, a syntax error yields a discarded value, which is no object either;
    // broken JSON and a bare array thus get the same 400.
    json j = json::parse(req.body, nullptr, false);
    if (!j.is_object()) {
        send_error(res, 400, "the request body is not a JSON object");
        // Converts to JSON null, the sign for a caller to return at once because the response is
        // already filled in.
        return nullptr;
    }
    return j;
}

}  // namespace

struct PreviewServer::Impl {
    // Borrowed: the session must outlive the server, whose handlers use it until run has returned.
    Session& session;
    ServerConfig config;
    httplib::Server http;
    int port = 0;

    Impl(Session& s, ServerConfig c) : session(s), config(std::move(c)) {}

    // Looks for the token in the header, then in the query, then in the cookie, and takes the
    // first that is not empty. A wrong header token is therefore refused even when the cookie is
    // right.
    bool allowed(const httplib::Request& req) const {
        std::string token = req.get_header_value(kTokenHeader);
        if (token.empty()) token = req.get_param_value("token");
        // The cookie rides on the page's own loads (pictures, assets); anything that changes
        // state must show the token itself.
        if (token.empty() && req.method == "GET") token = cookie_value(req.get_header_value("Cookie"), kTokenCookie);
        return same_secret(token, config.token);
    }

    json state_json() const {
        const FILTER_DLL& r = session.record();
        // One snapshot serves the whole answer, so values, controls, view and render progress come
        // from the same call.
        const Session::State st = session.state();
        json sliders = json::array(), checks = json::array(), controls = json::array();
        // Optional tables of the record may be null and a slot may have no name; these become 0
        // and "" so that each entry keeps its index and all its keys.
        for (int i = 0; i < r.track_n; ++i)
            sliders.push_back({{"index", i},
                               {"name", r.track_name[i] ? r.track_name[i] : ""},
                               {"min", r.track_s ? r.track_s[i] : 0},
                               {"max", r.track_e ? r.track_e[i] : 0},
                               {"default", r.track_default ? r.track_default[i] : 0},
                               {"value", i < static_cast<int>(st.track.size()) ? st.track[i] : 0}});
        for (int i = 0; i < r.check_n; ++i)
            checks.push_back({{"index", i},
                              {"name", r.check_name[i] ? r.check_name[i] : ""},
                              {"default", r.check_default ? r.check_default[i] : 0},
                              {"value", i < static_cast<int>(st.check.size()) ? st.check[i] : 0}});
        // A control stores only a font handle, which is looked up among the fonts not yet deleted.
        // Without a match "font" is null.
        for (const ControlInfo& c : st.controls) {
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
        // A null "preset_target" or "render_target" tells the page that the command line fixed
        // none, so it has to send a name.
        return {{"filter", r.name ? r.name : ""},
                {"input", config.input_label},
                {"width", session.width()},
                {"height", session.height()},
                {"fps", {clip.fps_num, clip.fps_den}},
                {"field_order", clip.field_order},
                {"frame_count", st.frame_count},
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

    void reply(httplib::Response& res, const Reply& r) {
        // The session's status is passed on as the HTTP status, with its error text as the body.
        if (r.status != 200) return send_error(res, r.status, r.error);
        res.set_content(json{{"view", view_json(r.view)}, {"result", r.result}}.dump(), "application/json");
    }

    // Where a file the page names goes: the command line's target, else the bare name in the
    // input's folder, given `extension` when it has none. Empty (with the error sent) when refused.
    fs::path target_for(const json& body, const fs::path& fixed, const char* extension, httplib::Response& res) {
        // A target from the command line may lie in any folder and skips the name check, which is
        // meant for names sent by the page.
        fs::path target = fixed;
        if (target.empty()) {
            const std::string name = body.value("name", std::string());
            if (!plain_file_name(name)) {
                send_error(res, 400, "give a plain file name (no folders, not starting with '.' or '-')");
                return {};
            }
            target = config.input_dir / name;
            // "night" with ".json" becomes "night.json", while "take.2" counts as having the
            // extension ".2" and stays as it is.
            if (!target.has_extension()) target += extension;
        }
        std::error_code ec;
        // symlink_status does not follow links, so a link whose target is gone still counts as
        // existing and is not written through without -y.
        if (!config.overwrite && fs::exists(fs::symlink_status(target, ec))) {
            send_error(res, 409, std::string("'") + target.string() + "' exists; start quenlor preview with -y to overwrite it");
            return {};
        }
        return target;
    }

    void routes() {
        // The library itself refuses a longer body, before a handler sees it.
        http.set_payload_max_length(kMaxBody);
        // Small replies go out at once: a frame is a reply and one or two pictures in a row.
        http.set_tcp_nodelay(true);
        // Runs ahead of every route, so a new route needs no check of its own. The port is read at
        // each request because the routes are registered in the constructor, before bind has set
        // it.
        http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (!host_header_allowed(req.get_header_value("Host"), port)) {
                send_error(res, 403, "this server answers only requests for 127.0.0.1:" + std::to_string(port));
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!allowed(req)) {
                send_error(res, 403, "missing or wrong token: open the address quenlor preview printed");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // no-store keeps pictures and state out of the browser's cache, and no-referrer keeps the
        // token in the page's address out of requests the page makes. The content policy limits
        // scripts and requests to this server; blob: lets the page show pictures it holds in
        // memory.
        http.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-store");
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_header("X-Frame-Options", "DENY");
            res.set_header("Referrer-Policy", "no-referrer");
            res.set_header("Content-Security-Policy",
                           "default-src 'self'; img-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'");
        });

        // The library takes route paths as regular expressions, so each dot is escaped: "app.js"
        // is registered as "/app\.js". The index page answers at "/" instead of under its name.
        // Handlers keep a reference to the asset, so kAll has to live as long as the server.
        for (const assets::Asset& a : assets::kAll) {
            std::string path = "/";
            if (std::string(a.name) != "index.html")
                for (const char* c = a.name; *c; ++c) path += *c == '.' ? std::string("\\.") : std::string(1, *c);
            http.Get(path, [this, &a](const httplib::Request&, httplib::Response& res) {
                // Only the index page hands out the cookie. The browser opens it with the token in
                // the address, and the loads that follow pass the check by the cookie; HttpOnly
                // keeps scripts from reading it.
                if (std::string(a.name) == "index.html")
                    res.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + config.token +
                                                     "; Path=/; HttpOnly; SameSite=Strict");
                res.set_content(reinterpret_cast<const char*>(a.data), a.size, a.type);
            });
        }
        http.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(state_json().dump(), "application/json");
        });
        http.Get("/api/image", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string kind = req.get_param_value("kind");
            long long serial = 0;
            try {
                // stoll throws both on text without a leading number, including an absent
                // parameter, and on a number out of range; each ends as a 400.
                serial = std::stoll(req.get_param_value("serial"));
            } catch (const std::exception&) {
                return send_error(res, 400, "serial wants a number");
            }
            // The serial names one exact view, so the original and the filtered picture fetched
            // with it belong together even if a newer view has appeared since.
            const auto view = session.view(serial);
            if (!view) return send_error(res, 404, "that picture is no longer held; ask for the state again");
            // An unknown kind gives a null picture here, which the next line answers.
            const auto& png = kind == "original" ? view->original_png : kind == "filtered" ? view->filtered_png : nullptr;
            if (!png) return send_error(res, 400, "kind is original or filtered");
            res.set_content(*png, "image/png");
        });
        http.Post("/api/settings", [this](const httplib::Request& req, httplib::Response& res) {
            const json body = body_of(req, res);
            if (body.is_null()) return;
            std::vector<int> track, check;
            try {
                // at throws when a key is missing and get when an element is no number. Both lists
                // are needed, even if only one value changed; their lengths are not looked at
                // here.
                track = body.at("track").get<std::vector<int>>();
                check = body.at("check").get<std::vector<int>>();
            } catch (const json::exception&) {
                return send_error(res, 400, "settings want {\"track\": [ints], \"check\": [ints]}");
            }
            reply(res, session.change_settings(track, check));
        });
        http.Post("/api/frame", [this](const httplib::Request& req, httplib::Response& res) {
            const json body = body_of(req, res);
            if (body.is_null()) return;
            // The test for an integer refuses 3.5 and "3", so the conversion below meets neither a
            // fraction nor a string.
            if (!body.contains("frame") || !body["frame"].is_number_integer())
                return send_error(res, 400, "a frame request wants {\"frame\": N}");
            reply(res, session.show(body["frame"].get<int>()));
        });
        http.Post("/api/message", [this](const httplib::Request& req, httplib::Response& res) {
            const json body = body_of(req, res);
            if (body.is_null()) return;
            UINT message = 0;
            WPARAM wparam = 0;
            LPARAM lparam = 0;
            try {
                message = body.at("message").get<UINT>();
                // Both parameters may be left out and then count as 0; one of the wrong type still
                // ends in the 400 below.
                wparam = body.value("wparam", WPARAM{0});
                lparam = body.value("lparam", LPARAM{0});
            } catch (const json::exception&) {
                return send_error(res, 400, "a message wants {\"message\": N, \"wparam\": N, \"lparam\": N}");
            }
            // The page speaks for the panel's own controls and its keyboard and wheel, nothing else.
            bool known = message == WM_KEYDOWN || message == WM_KEYUP || message == WM_MOUSEWHEEL;
            // The low 16 bits of wparam carry the control's id and the high ones the notification
            // code: 0x00030065 is code 3 from control 101. The id must belong to a control the
            // session lists at this moment.
            if (message == WM_COMMAND)
                for (const ControlInfo& c : session.state().controls) known = known || c.id == int(wparam & 0xFFFF);
            if (!known) return send_error(res, 400, "the page sends only keys, the wheel and its controls' commands");
            reply(res, session.message(message, wparam, lparam));
        });
        http.Post("/api/save-preset", [this](const httplib::Request& req, httplib::Response& res) {
            const json body = body_of(req, res);
            if (body.is_null()) return;
            const fs::path target = target_for(body, config.preset_target, ".json", res);
            // target_for has already sent the error when it returns an empty path.
            if (target.empty()) return;
            // The preset is written from the session's own values, not from anything in the
            // request, so settings have to be sent before saving.
            const Session::State st = session.state();
            try {
                config.save_preset(st.track, st.check, target);
            } catch (const HostError& e) {
                // A HostError with status 2 is reported as a conflict, the same answer target_for
                // gives for an existing file; other failures are the server's own.
                return send_error(res, e.exit_status() == 2 ? 409 : 500, e.what());
            } catch (const std::exception& e) {
                return send_error(res, 500, e.what());
            }
            res.set_content(json{{"saved", target.string()}}.dump(), "application/json");
        });
        http.Post("/api/render", [this](const httplib::Request& req, httplib::Response& res) {
            const json body = body_of(req, res);
            if (body.is_null()) return;
            const fs::path target = target_for(body, config.render_target, ".mkv", res);
            if (target.empty()) return;
            // A 200 only confirms the target. Progress, the end and any failure message are read
            // from "render" in /api/state.
            const Reply r = session.render(target.string());
            if (r.status != 200) return send_error(res, r.status, r.error);
            res.set_content(json{{"target", target.string()}}.dump(), "application/json");
        });
        // Needs no body and answers with an empty object whether or not a render was under way.
        http.Post("/api/render/cancel", [this](const httplib::Request&, httplib::Response& res) {
            session.cancel_render();
            res.set_content("{}", "application/json");
        });
    }
};

PreviewServer::PreviewServer(Session& session, ServerConfig config)
    : impl_(std::make_unique<Impl>(session, std::move(config))) {
    // Registering routes needs no port yet, which lets bind come later.
    impl_->routes();
}

PreviewServer::~PreviewServer() { stop(); }

// Kept apart from run so that the caller can learn the port and print the address before run
// blocks. Must be called first, as run serves the socket bound here.
void PreviewServer::bind() {
    Impl& m = *impl_;
    if (m.config.port == 0) {
        // Port 0 lets the system choose; the number it returns is what the Host check and the
        // address use from then on.
        m.port = m.http.bind_to_any_port("127.0.0.1");
        if (m.port <= 0) throw HostError("cannot listen on 127.0.0.1: no free port");
    } else {
        if (!m.http.bind_to_port("127.0.0.1", m.config.port))
            throw HostError("cannot listen on 127.0.0.1:" + std::to_string(m.config.port) +
                            ": the port is taken or not allowed; give another with --port N, or --port 0 for any free one");
        m.port = m.config.port;
    }
}

int PreviewServer::port() const { return impl_->port; }

// Meaningful only after bind, since the port is 0 until then. The token in the query admits the
// first page load, before there is a cookie.
std::string PreviewServer::url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->config.token;
}

// Blocks the calling thread until stop is called, so stop has to come from another thread or from
// a handler.
void PreviewServer::run() { impl_->http.listen_after_bind(); }

void PreviewServer::stop() { impl_->http.stop(); }

}  // namespace quenlor::preview
