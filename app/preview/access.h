// Who may talk to the preview's server, and which files its page may name: a secret token in
// the printed address, the Host header of the bound address only (no DNS rebinding), and
// bare file names for the files the page writes beside the input.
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

// The value of cookie `name` in a Cookie header, or "".
std::string cookie_value(const std::string& header, const std::string& name);

// A name for a file in the input's folder: no folder part, not hidden, printable, at most 200
// bytes.
bool plain_file_name(const std::string& name);

}  // namespace quenlor::preview
