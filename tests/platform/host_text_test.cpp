// The texts the filter shows in the host: the code page 932 table is the UTF-8 table converted,
// byte for byte.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host_text.h"

namespace quenlor {
namespace {

// Failures come back as bracketed messages, so the caller's comparison fails and shows the reason.
std::string to_cp932(const char* utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "(no converter)";
    // iconv wants a writable source, hence the copy; the output is ample, as CP932 needs at most
    // two bytes per character.
    std::string in(utf8), out(4 * in.size() + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    std::size_t src_left = in.size(), dst_left = out.size();
    const std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) return "(not convertible)";
    // dst_left counts the bytes left unused, so this cuts off the zero padding.
    out.resize(out.size() - dst_left);
    return out;
}

// Both tables are flattened in the same order, so equal indices mean the same text.
std::vector<const char*> all_texts(const HostText& t) {
    std::vector<const char*> v = {t.name, t.button, t.font_face};
    v.insert(v.end(), std::begin(t.track), std::end(t.track));
    v.insert(v.end(), std::begin(t.check), std::end(t.check));
    return v;
}

TEST(HostText, Cp932TableIsTheUtf8TableConverted) {
    const std::vector<const char*> utf8 = all_texts(kUtf8Text), cp932 = all_texts(kCp932Text);
    ASSERT_EQ(utf8.size(), cp932.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) EXPECT_EQ(to_cp932(utf8[i]), cp932[i]) << utf8[i];
    // Pins three two-byte characters as literal bytes, independent of the converter.
    EXPECT_STREQ(kCp932Text.check[0], "\x83\x41\x83\x6a\x83\x81");  // アニメ
}

}  // namespace
}  // namespace quenlor
