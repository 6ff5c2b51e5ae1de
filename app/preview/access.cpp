/*
 * Small checks on request data, with no state between calls, plus the making of the token. Each
 * check answers a refusal with false or an empty string, and only random_token throws.
 */
#include "preview/access.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/host_error.h"

namespace quenlor::preview {

std::string random_token() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from what it has.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw app::HostError(std::string("no random numbers from the kernel: ") + std::strerror(errno));
        got += static_cast<std::size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string token;
    // High half first: byte 0xA7 becomes "a7".
    for (unsigned char b : bytes) token += {hex[b >> 4], hex[b & 15]};
    return token;
}

bool same_secret(const std::string& given, const std::string& secret) {
    // An empty secret matches nothing, not even an empty token.
    if (given.size() != secret.size() || secret.empty()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        diff |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(secret[i]);
    return diff == 0;
}

bool host_header_allowed(const std::string& host, int port) {
    // For "localhost:8080" the colon is at 9 and "8080" must equal the port as text; a header
    // without a port is refused.
    const std::size_t colon = host.rfind(':');
    if (colon == std::string::npos || host.compare(colon + 1, std::string::npos, std::to_string(port)) != 0)
        return false;
    const std::string_view name = std::string_view(host).substr(0, colon);
    return name == "127.0.0.1" || name == "localhost";
}

std::string cookie_value(const std::string& header, const std::string& name) {
    std::size_t at = 0;
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
        const std::size_t end = std::min(header.find(';', at), header.size());
        const std::string pair = header.substr(at, end - at);
        const std::size_t eq = pair.find('=');
        // Splits at the first '=', so a value may itself contain that sign.
        if (eq != std::string::npos && pair.compare(0, eq, name) == 0 && eq == name.size()) return pair.substr(eq + 1);
        at = end;
    }
    return "";
}

bool plain_file_name(const std::string& name) {
    if (name.empty() || name.size() > 200 || name[0] == '.' || name[0] == '-') return false;
    // Read as unsigned, so that bytes of UTF-8 names above 0x7F pass and do not count as control
    // characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    return true;
}

}  // namespace quenlor::preview
