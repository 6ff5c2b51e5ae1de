/*
 * Makes the server's secret and checks text that comes from outside: a presented token, the Host,
 * Origin and Sec-Fetch-Site headers, and file names. The functions share no state; the checks
 * answer yes or no, while the token maker throws when it fails. File names are decoded from UTF-8
 * one code point at a time, since the rules for them are about characters rather than bytes.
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
        // The kernel may give fewer bytes than asked, or a signal may interrupt the call, so `got`
        // marks where the next try goes on.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw app::HostError(std::string("no random numbers from the kernel: ") + std::strerror(errno));
        got += static_cast<std::size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) token += {hex[b >> 4], hex[b & 15]};
    return token;
}

bool same_secret(const std::string& given, const std::string& secret) {
    // An empty secret matches nothing, not even an empty header.
    if (given.size() != secret.size() || secret.empty()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        diff |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(secret[i]);
    return diff == 0;
}

bool host_header_allowed(const std::string& host, int port) {
    const std::size_t colon = host.rfind(':');
    // The port has to be there: with port 8080, "localhost:8080" passes and a bare "localhost"
    // does not.
    if (colon == std::string::npos || host.compare(colon + 1, std::string::npos, std::to_string(port)) != 0)
        return false;
    const std::string_view name = std::string_view(host).substr(0, colon);
    return name == "127.0.0.1" || name == "localhost";
}

bool origin_allowed(const std::string& origin, const std::string& fetch_site, int port) {
    if (!fetch_site.empty() && fetch_site != "same-origin") return false;
    if (origin.empty()) return true;
    const std::string p = std::to_string(port);
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
}

namespace {

// The next code point of UTF-8 text at `at`, or -1 for a malformed, overlong or surrogate one.
long next_code_point(std::string_view s, std::size_t& at) {
    const unsigned char c = static_cast<unsigned char>(s[at++]);
    if (c < 0x80) return c;
    int extra = -1;
    if (c >= 0xC2 && c <= 0xDF) extra = 1;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3;
    if (extra < 0) return -1;
    // Keeps the lead byte's payload bits. For E2 82 AC, 0xE2 & 0x0F is 2, and the two continuation
    // bytes make it 0x82 and then 0x20AC.
    long cp = c & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        if (at >= s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (static_cast<unsigned char>(s[at++]) & 0x3F);
    }
    static const long least[] = {0, 0x80, 0x800, 0x10000};
    // E0 80 AF would decode to 0x2F, a slash spelled in three bytes; it lies below 0x800 and is
    // refused as overlong.
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return cp;
}

// Control characters, and the marks that change the order or direction text is shown in.
bool hidden_or_control(long cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

bool blank(long cp) { return cp == ' ' || cp == 0xA0 || cp == 0x3000 || (cp >= 0x2000 && cp <= 0x200B); }

}  // namespace

bool plain_file_name(const std::string& name) {
    if (name.empty() || name.size() > 200 || name[0] == '.' || name[0] == '-') return false;
    bool seen_mark = false;
    for (std::size_t at = 0; at < name.size();) {
        const long cp = next_code_point(name, at);
        if (cp < 0 || hidden_or_control(cp) || cp == '/' || cp == '\\') return false;
        // Blanks may stand among other characters, but a name made of nothing else is refused.
        seen_mark = seen_mark || !blank(cp);
    }
    return seen_mark;
}

}  // namespace quenlor::preview
