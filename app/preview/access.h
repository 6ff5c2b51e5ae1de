// Who may talk to the preview's server, and which files its page may name: a secret token in
// the printed address, the Host header of the bound address only (no DNS rebinding), and
// bare file names for the files the page writes beside the input. The token travels in a
// request header only, never in a cookie (which every server on this host would be sent).
#pragma once

#include <string>

namespace quenlor::preview {

// 32 random bytes from the kernel, as 64 hex digits; throws app::HostError when none come.
std::string random_token();

// Compares in time independent of where the strings differ.
bool same_secret(const std::string& given, const std::string& secret);

// "127.0.0.1:PORT" or "localhost:PORT", the names a browser on this machine uses for the
// bound address.
bool host_header_allowed(const std::string& host, int port);

// A request that changes something may come from the page itself only: an Origin header, when
// the browser sends one, names the bound address ("http://127.0.0.1:PORT" or
// "http://localhost:PORT"), and Sec-Fetch-Site, when sent, says the request is the page's own.
bool origin_allowed(const std::string& origin, const std::string& fetch_site, int port);

// A name for a file in the input's folder: no folder part, not hidden, valid UTF-8 without
// control characters or the marks that reorder how text is shown (which could disguise the
// name), not blank, at most 200 bytes.
bool plain_file_name(const std::string& name);

}  // namespace quenlor::preview
