// QUENLOR_CPU, read by one rule wherever it is read: by the plug-in, which lowers its choice of
// kernels by it, and by the program, which says what a value will do. Nothing here depends on
// either side.
//
// The value is a comma-separated list of words; blanks around a word and empty words are
// ignored, and case does not matter ("avx2, SSE3" is "avx2,sse3"). Each known word caps the
// choice (the plug-in says how); an unknown word caps nothing.
#pragma once

#include <string_view>

namespace quenlor::cpucap {

inline constexpr const char* kVariable = "QUENLOR_CPU";

// The known words, as bits of Words::known.
enum Word : unsigned {
    kNone = 1u << 0,      // no kernels: every frame black
    kSse = 1u << 1,       // kernel set 0, forms up to SSE2
    kSse3 = 1u << 2,      // forms up to SSE3
    kAvx2 = 1u << 3,      // forms up to AVX2
    kAvx512 = 1u << 4,    // forms up to AVX-512
    kPortable = 1u << 5,  // the portable forms
};

struct NamedWord {
    std::string_view name;
    Word word;
};

// In the order messages list them.
inline constexpr NamedWord kWords[] = {{"avx512", kAvx512}, {"avx2", kAvx2}, {"sse3", kSse3},
                                       {"sse", kSse},       {"portable", kPortable}, {"none", kNone}};
inline constexpr std::string_view kWordList = "avx512, avx2, sse3, sse, portable, none";

struct Words {
    unsigned known = 0;             // the known words given, as Word bits
    std::string_view first_unknown;  // the first word that is not known, without its blanks
    bool has_unknown = false;
};

constexpr bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

constexpr Words parse(std::string_view value) {
    Words w;
    while (true) {
        const std::size_t comma = value.find(',');
        std::string_view word = value.substr(0, comma);
        while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
        while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.remove_suffix(1);
        if (!word.empty()) {
            bool found = false;
            for (const NamedWord& k : kWords)
                if (same_word(word, k.name)) w.known |= k.word, found = true;
            if (!found && !w.has_unknown) w.first_unknown = word, w.has_unknown = true;
        }
        if (comma == std::string_view::npos) return w;
        value.remove_prefix(comma + 1);
    }
}

}  // namespace quenlor::cpucap
