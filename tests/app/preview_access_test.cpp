// Who the preview's server answers, and which names its page may give for files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview/access.h"

namespace {

using namespace quenlor::preview;

// The inequality check relies on two draws from 16^64 possible strings not meeting by chance, so
// it does not fail at random.
TEST(PreviewAccess, TokensAreLongAndFresh) {
    const std::string a = random_token(), b = random_token();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_TRUE(same_secret(a, a));
    EXPECT_FALSE(same_secret(b, a));
    // One character short must fail, so the comparison has to cover the length as well as the
    // shared characters.
    EXPECT_FALSE(same_secret(a.substr(0, 63), a));
    // Two empty strings are equal yet refused, so a secret that was never set cannot be matched by
    // a request that brings none.
    EXPECT_FALSE(same_secret("", ""));
}

TEST(PreviewAccess, HostHeaderNamesTheBoundAddress) {
    const struct {
        const char* host;
        bool ok;
    } cases[] = {{"127.0.0.1:8080", true},        {"localhost:8080", true},  {"127.0.0.1:8081", false},
                 {"127.0.0.1", false},            {"", false},               {"evil.example:8080", false},
                 {"127.0.0.1:8080.evil", false},  {"LOCALHOST.:8080", false}, {"[::1]:8080", false}};
    // The port asked about is 8080 in each case and the whole header has to match: a missing port,
    // another port or text after the port fails.
    for (const auto& c : cases) EXPECT_EQ(host_header_allowed(c.host, 8080), c.ok) << c.host;
}

TEST(PreviewAccess, ChangesComeFromThePageOnly) {
    const struct {
        const char* origin;
        const char* site;
        bool ok;
    } cases[] = {{"", "", true},
                 {"http://127.0.0.1:8080", "", true},
                 {"http://localhost:8080", "same-origin", true},
                 {"http://127.0.0.1:8081", "", false},
                 {"null", "", false},
                 {"https://127.0.0.1:8080", "", false},
                 {"http://evil.example", "", false},
                 {"", "cross-site", false},
                 {"", "same-site", false},
                 {"http://127.0.0.1:8080", "none", false}};
    // Both headers have to pass, and an empty one is not held against the request: the last case
    // has the right origin and still fails on its site value.
    for (const auto& c : cases) EXPECT_EQ(origin_allowed(c.origin, c.site, 8080), c.ok) << c.origin << " " << c.site;
}

TEST(PreviewAccess, PlainFileNamesOnly) {
    for (const char* good : {"clean.mkv", "preset", "my preset.json", "日本語.json", "a b"}) EXPECT_TRUE(plain_file_name(good)) << good;
    // Literals such as "a\x7f" stand alone or are split before a following b, because a hex escape
    // would swallow that letter as one more digit.
    for (const std::string& bad : std::vector<std::string>{
             "", ".", "..", ".hidden", "-y", "a/b", "../x", "/etc/passwd", "a\\b", "a\nb", "a\x7f", "a\xc2\x85" "b",
             "evil\xe2\x80\xae" "gpj.json", "a\xe2\x81\xa6" "b", "a\xe2\x80\x8f" "b", " ", "   ", "\xe3\x80\x80",
             "\xff.json", "\xc0\xaf", "\xed\xa0\x80", std::string(201, 'a')})
        EXPECT_FALSE(plain_file_name(bad)) << bad;
}

}  // namespace
