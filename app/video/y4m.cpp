/*
 * Translates between the text of a yuv4mpegpipe stream and the structs that describe it, in both
 * directions, without reading or writing any data itself. A header line becomes a Y4mHeader that
 * keeps its chroma as the tag's text; looking that tag up gives the plane layout from which the
 * size of a frame is worked out. FRAME lines are handled apart from the header, for streams whose
 * layout changes from frame to frame. The functions share no changing state. Tag lookups report an
 * unknown tag by false or an empty string, while a bad header throws.
 */
#include "video/y4m.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "video/pixel_layout.h"

namespace quenlor::app {

namespace {

// Takes digits alone, so signs, spaces and empty text fail. Ten digits are enough for INT_MAX and
// cannot overflow long long, so 2147483647 passes and 2147483648 is caught by the comparison. On
// failure *out is left as it was.
bool parse_int(const std::string& text, int* out) {
    if (text.empty() || text.size() > 10) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

// Splits at the first colon, so "1:2:3" fails on its second part. The numerator may already be
// stored when the denominator fails; zeros are left for the caller to judge.
bool parse_ratio(const std::string& text, int* num, int* den) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    return parse_int(text.substr(0, colon), num) && parse_int(text.substr(colon + 1), den);
}

// The shifts are powers of two by which chroma is smaller than luma: 411 has shift_x 2 and shift_y
// 0, a quarter of the width at full height.
struct ChromaEntry {
    const char* tag;
    const char* family;
    int shift_x, shift_y, depth;
    const char* location;
    bool alpha, mono;
};

// 4:2:0 siting: jpeg and plain 420 are centred, mpeg2 left, paldv top-left.
constexpr ChromaEntry kChroma[] = {
    {"420jpeg", "420", 1, 1, 8, "center", false, false},
    {"420", "420", 1, 1, 8, "center", false, false},
    {"420mpeg2", "420", 1, 1, 8, "left", false, false},
    {"420paldv", "420", 1, 1, 8, "topleft", false, false},
    {"411", "411", 2, 0, 8, "", false, false},
    {"422", "422", 1, 0, 8, "", false, false},
    {"444", "444", 0, 0, 8, "", false, false},
    {"444alpha", "444", 0, 0, 8, "", true, false},
    {"mono", "mono", 0, 0, 8, "", false, true},
};

}  // namespace

// Eight-bit tags must match the table exactly and are tried first, which settles "420paldv" before
// the loop could take its "420p" for the start of a depth.
bool y4m_chroma_info(const std::string& tag, Y4mChroma* out) {
    for (const ChromaEntry& e : kChroma) {
        if (tag != e.tag) continue;
        out->layout = PlaneLayout{e.shift_x, e.shift_y, e.depth, e.mono};
        out->family = e.family;
        out->location = e.location;
        out->alpha = e.alpha;
        out->pixel_format = e.alpha ? "yuva444p" : pixel_format_name(e.family, 8);
        return true;
    }
    // High bit depths: 420p10, 422p12, 444p16, mono10 ... (two bytes a sample).
    for (const char* family : {"420", "422", "444", "mono"}) {
        const std::string prefix = std::string(family) + (std::string(family) == "mono" ? "" : "p");
        if (tag.compare(0, prefix.size(), prefix) != 0) continue;
        int depth = 0;
        // Once a prefix has matched, no other family can, so a bad depth ends the search. "420p8"
        // is refused: eight-bit layouts go by their plain tags.
        if (!parse_int(tag.substr(prefix.size()), &depth) || depth < 9 || depth > 16) return false;
        const std::string f = family;
        out->layout = PlaneLayout{f == "420" || f == "422" ? 1 : 0, f == "420" ? 1 : 0, depth, f == "mono"};
        out->family = f;
        out->location = f == "420" ? "center" : "";
        out->alpha = false;
        out->pixel_format = pixel_format_name(f, depth);
        return true;
    }
    return false;
}

// Goes the other way from y4m_chroma_info. An 8-bit 4:2:0 location other than left or topleft
// becomes 420jpeg. The deeper tags have no room for a location, so it is dropped and reads back as
// center.
std::string y4m_chroma_tag(const std::string& family, int bit_depth, const std::string& location) {
    if (bit_depth == 8) {
        if (family == "420") {
            if (location == "left") return "420mpeg2";
            if (location == "topleft") return "420paldv";
            return "420jpeg";
        }
        if (family == "411" || family == "422" || family == "444" || family == "mono") return family;
        return "";
    }
    if (bit_depth < 9 || bit_depth > 16) return "";
    if (family == "420" || family == "422" || family == "444") return family + "p" + std::to_string(bit_depth);
    if (family == "mono") return "mono" + std::to_string(bit_depth);
    return "";
}

// For 720x480 in 411, luma is 345600 samples and the two chroma planes of 180x480 add 172800,
// giving 518400 bytes. In 420p10 the sample count is the same but each takes two bytes: 1036800.
// Width is widened first so the product cannot overflow int.
long long y4m_frame_bytes(const Y4mChroma& chroma, int width, int height) {
    const long long bytes_per_sample = chroma.layout.bit_depth > 8 ? 2 : 1;
    const long long luma = static_cast<long long>(width) * height;
    long long samples = luma;
    if (!chroma.layout.mono)
        samples += 2LL * chroma_width(chroma.layout, width) * chroma_height(chroma.layout, height);
    if (chroma.alpha) samples += luma;
    return samples * bytes_per_sample;
}

FrameLayout y4m_frame_layout(const std::string& frame_line) {
    FrameLayout layout;
    layout.order = FieldOrder::kProgressive;
    std::istringstream in(frame_line);
    std::string token;
    in >> token;  // FRAME
    while (in >> token) {
        // Two characters are the short form, four the full one; parameters of other lengths or
        // letters are skipped. If several fit, the last one wins.
        if (token[0] != 'I' || (token.size() != 2 && token.size() != 4)) continue;
        layout.y4m_tag = token.substr(1);
        const char x = token[1];
        if (x == 't' || x == 'T') layout.order = FieldOrder::kTopFirst;
        else if (x == 'b' || x == 'B') layout.order = FieldOrder::kBottomFirst;
        // The full form says by its last letter whether chroma is stored per field; the short form
        // takes that from the field order. "Ibip" gives bottom first with chroma_fields false.
        layout.chroma_fields = token.size() == 4 ? token[3] == 'i' : is_interlaced(layout.order);
    }
    return layout;
}

// A tag that was read goes back out letter for letter, which keeps short forms and the digits that
// FieldOrder cannot tell apart. Otherwise top first with chroma per field gives "tii", and a
// progressive frame "1pp".
std::string y4m_frame_tag(const FrameLayout& layout) {
    if (!layout.y4m_tag.empty()) return layout.y4m_tag;
    const char x = layout.order == FieldOrder::kTopFirst ? 't' : layout.order == FieldOrder::kBottomFirst ? 'b' : '1';
    return std::string(1, x) + (is_interlaced(layout.order) ? 'i' : 'p') + (layout.chroma_fields ? 'i' : 'p');
}

// Mixed streams ('m') come out as kUnknown just like '?', so a caller who must tell them apart has
// to look at the letter itself. y4m_interlace cannot bring the 'm' back.
FieldOrder y4m_field_order(char interlace) {
    switch (interlace) {
        case 'p': return FieldOrder::kProgressive;
        case 't': return FieldOrder::kTopFirst;
        case 'b': return FieldOrder::kBottomFirst;
        default: return FieldOrder::kUnknown;
    }
}

char y4m_interlace(FieldOrder order) {
    switch (order) {
        case FieldOrder::kProgressive: return 'p';
        case FieldOrder::kTopFirst: return 't';
        case FieldOrder::kBottomFirst: return 'b';
        default: return '?';
    }
}

// Tags may come in any order after the signature. A repeated tag replaces the earlier value, while
// X tags are collected in order. Reading with >> never yields an empty token, so token[0] exists.
Y4mHeader parse_y4m_header(const std::string& line, const std::string& source) {
    const auto fail = [&](const std::string& what) -> HostError {
        return HostError(source + ": bad y4m stream header (" + what + "): expected \"YUV4MPEG2 W<width> H<height> ...\"");
    };
    std::istringstream in(line);
    std::string token;
    if (!(in >> token) || token != "YUV4MPEG2") throw fail("no YUV4MPEG2 signature");
    Y4mHeader h;
    bool have_w = false, have_h = false;
    while (in >> token) {
        const char tag = token[0];
        const std::string value = token.substr(1);
        switch (tag) {
            case 'W':
                if (!parse_int(value, &h.width) || h.width <= 0) throw fail("width '" + value + "'");
                have_w = true;
                break;
            case 'H':
                if (!parse_int(value, &h.height) || h.height <= 0) throw fail("height '" + value + "'");
                have_h = true;
                break;
            case 'F':
                if (!parse_ratio(value, &h.fps_num, &h.fps_den)) throw fail("frame rate '" + value + "'");
                // A zero on either side makes the rate 25:1, so later code can divide by both
                // numbers.
                if (h.fps_num == 0 || h.fps_den == 0) h.fps_num = 25, h.fps_den = 1;
                break;
            case 'A':
                if (!parse_ratio(value, &h.sar_num, &h.sar_den)) throw fail("aspect ratio '" + value + "'");
                if (h.sar_num == 0 || h.sar_den == 0) h.sar_num = 0, h.sar_den = 1;
                break;
            case 'I':
                // The length is tested first, so a bare "I" is refused before value[0] is looked
                // at.
                if (value.size() != 1 || std::string("?ptbm").find(value[0]) == std::string::npos)
                    throw fail("interlacing '" + value + "', one of ? p t b m");
                h.interlace = value[0];
                break;
            case 'C': {
                // The lookup is there to reject unknown tags; its result is dropped and the text
                // kept, so looking up h.chroma later succeeds.
                Y4mChroma c;
                if (!y4m_chroma_info(value, &c)) throw fail("chroma '" + value + "'");
                h.chroma = value;
                break;
            }
            case 'X':
                h.extensions.push_back(value);
                break;
            default:
                throw fail("unknown tag '" + token + "'");
        }
    }
    if (!have_w) throw fail("no width W");
    if (!have_h) throw fail("no height H");
    return h;
}

// An unknown aspect ratio, held as 0:1, is written as 0:0 and parses back to 0:1. The X tags get
// back the letter that parsing took off, and follow the rest in the order they were read.
std::string format_y4m_header(const Y4mHeader& h) {
    std::string s = "YUV4MPEG2 W" + std::to_string(h.width) + " H" + std::to_string(h.height) + " F" +
                    std::to_string(h.fps_num) + ":" + std::to_string(h.fps_den) + " I" + h.interlace + " A" +
                    (h.sar_num == 0 ? std::string("0:0") : std::to_string(h.sar_num) + ":" + std::to_string(h.sar_den)) +
                    " C" + h.chroma;
    for (const std::string& x : h.extensions) s += " X" + x;
    return s + "\n";
}

}  // namespace quenlor::app
