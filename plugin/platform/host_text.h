// The texts the filter shows in the host: its name, the slider and check-box names, the
// button caption and the font face of the settings window. The host draws them as bytes of
// its own code page: UTF-8 for our Linux host, code page 932 for the Windows host, an ANSI
// program whose settings window uses a SHIFTJIS_CHARSET font.
#pragma once

namespace quenlor {

struct HostText {
    const char* name;
    const char* track[13];
    const char* check[6];
    const char* button;
    const char* font_face;
};

inline constexpr HostText kUtf8Text = {
    "Quenlor",
    {"Frame", "KTLY", "KTLC", "GainY", "Ofs-Y", "GainCb", "GainCr", "Hue", "γCbCr", "RingFrq", "RingFw", "RingLv",
     "CCE-CL"},
    {"アニメ", "4:1:1→4:2:2補間", "簡易縦ドット妨害低減", "簡易クロスカラー低減", "リンギング低減", "色むら低減"},
    "Cache Reset",
    "ＭＳ Ｐゴシック",
};

// The same texts in code page 932, byte for byte.
inline constexpr HostText kCp932Text = {
    "Quenlor",
    {"Frame", "KTLY", "KTLC", "GainY", "Ofs-Y", "GainCb", "GainCr", "Hue",
     "\x83\xc1\x43\x62\x43\x72",  // γCbCr
     "RingFrq", "RingFw", "RingLv", "CCE-CL"},
    {
        "\x83\x41\x83\x6a\x83\x81",                                                          // アニメ
        "\x34\x3a\x31\x3a\x31\x81\xa8\x34\x3a\x32\x3a\x32\x95\xe2\x8a\xd4",                  // 4:1:1→4:2:2補間
        "\x8a\xc8\x88\xd5\x8f\x63\x83\x68\x83\x62\x83\x67\x96\x57\x8a\x51\x92\xe1\x8c\xb8",  // 簡易縦ドット妨害低減
        "\x8a\xc8\x88\xd5\x83\x4e\x83\x8d\x83\x58\x83\x4a\x83\x89\x81\x5b\x92\xe1\x8c\xb8",  // 簡易クロスカラー低減
        "\x83\x8a\x83\x93\x83\x4d\x83\x93\x83\x4f\x92\xe1\x8c\xb8",                          // リンギング低減
        "\x90\x46\x82\xde\x82\xe7\x92\xe1\x8c\xb8",                                          // 色むら低減
    },
    "Cache Reset",
    "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e",  // ＭＳ Ｐゴシック
};

#ifdef _WIN32
inline constexpr const HostText& kHostText = kCp932Text;
#else
inline constexpr const HostText& kHostText = kUtf8Text;
#endif

}  // namespace quenlor
