/*
 * Two gates on the way to a running plug-in: PluginHost's constructor passes the path through the
 * first before dlopen and the record through the second right after GetFilterTable. The file check
 * sorts by file type, then by the ELF identification bytes, and picks the 32-bit or 64-bit form of
 * one template for the walk over the headers. Both gates throw HostError with status 1 and keep no
 * state. A plain return from the file check may also mean that the file was left to the loader.
 */
#include "core/plugin_file.h"

#include <elf.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/plugin_host.h"

namespace quenlor::app {

namespace {

// Callers pass only the middle of the sentence, beginning with its verb.
[[noreturn]] void damaged(const std::string& path, const std::string& what) {
    throw HostError("plug-in damaged: '" + path + "' " + what + "; install or build the plug-in again", 1);
}

// a + b <= limit, without overflow.
bool fits(std::uint64_t a, std::uint64_t b, std::uint64_t limit) { return a <= limit && b <= limit - a; }

// Ehdr and Phdr have to be of the same ELF class, because field widths and entry sizes differ
// between the two.
template <typename Ehdr, typename Phdr>
void check_elf(const std::string& path, std::ifstream& in, std::uint64_t size) {
    Ehdr eh{};
    if (size < sizeof eh) damaged(path, "is cut off inside its ELF header (" + std::to_string(size) + " bytes)");
    in.seekg(0);
    in.read(reinterpret_cast<char*>(&eh), sizeof eh);
    // The entry size must match because the table is read straight into an array of Phdr. PN_XNUM
    // is an escape value saying that the real count stands elsewhere, so it cannot serve as a
    // count.
    if (eh.e_phnum == 0 || eh.e_phentsize != sizeof(Phdr) || eh.e_phnum >= PN_XNUM)
        damaged(path, "has an unusable ELF header (" + std::to_string(eh.e_phnum) + " program headers of " +
                          std::to_string(eh.e_phentsize) + " bytes)");
    // The count is at most 65534 here, so even with 56-byte entries the table stays below 4 MB and
    // the product cannot overflow.
    const std::uint64_t table = std::uint64_t(eh.e_phnum) * sizeof(Phdr);
    if (!fits(eh.e_phoff, table, size))
        damaged(path, "is cut off inside its program headers (" + std::to_string(size) + " bytes, the headers end at " +
                          std::to_string(std::uint64_t(eh.e_phoff) + table) + ")");
    std::vector<Phdr> ph(eh.e_phnum);
    in.seekg(static_cast<std::streamoff>(eh.e_phoff));
    in.read(reinterpret_cast<char*>(ph.data()), static_cast<std::streamsize>(table));
    // The fail flag stays set once raised, so this one test covers both reads.
    if (!in) damaged(path, "cannot be read through its program headers");
    for (const Phdr& p : ph) {
        if (p.p_type != PT_LOAD) continue;
        // The opposite is normal: memory beyond the file's bytes is zero-filled, as for .bss.
        if (p.p_filesz > p.p_memsz)
            damaged(path, "has a loadable segment larger in the file than in memory");
        // With 1000 bytes, a segment at offset 600 of 500 bytes is refused: 500 is more than the
        // 400 left, and the message names byte 1100.
        if (!fits(p.p_offset, p.p_filesz, size))
            damaged(path, "is cut short: " + std::to_string(size) + " bytes, but a loadable segment reaches to byte " +
                              std::to_string(std::uint64_t(p.p_offset) + p.p_filesz));
    }
}

}  // namespace

void check_plugin_file(const std::string& path) {
    // Before anything opens it: opening a FIFO waits for a writer, reading a device never ends.
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes. A path that stat cannot
    // find falls through to the open below.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        const char* kind = S_ISDIR(st.st_mode) ? "a folder" : S_ISFIFO(st.st_mode) ? "a FIFO"
                           : S_ISSOCK(st.st_mode) ? "a socket" : "a device";
        throw HostError("'" + path + "' is " + kind + ", not a plug-in file; give the plug-in file with --plugin PATH", 1);
    }
    // Opened at its end, so that tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return;  // missing or unreadable: the loader's message says so
    const std::streamoff end = in.tellg();
    if (end < 0) return;
    const auto size = static_cast<std::uint64_t>(end);
    unsigned char ident[EI_NIDENT] = {};
    in.seekg(0);
    // A file shorter than the 16 identification bytes fails the read and is left to the loader,
    // like one without the ELF magic.
    if (!in.read(reinterpret_cast<char*>(ident), sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return;
    const std::uint16_t probe = 1;
    // The number 1 has its 1 in the first byte only on a little-endian machine.
    const unsigned char native = *reinterpret_cast<const unsigned char*>(&probe) == 1 ? ELFDATA2LSB : ELFDATA2MSB;
    if (ident[EI_DATA] != native) return;  // another machine's file: the loader refuses it
    in.clear();
    if (ident[EI_CLASS] == ELFCLASS64) check_elf<Elf64_Ehdr, Elf64_Phdr>(path, in, size);
    else if (ident[EI_CLASS] == ELFCLASS32) check_elf<Elf32_Ehdr, Elf32_Phdr>(path, in, size);
}

// The order matters: counts first, then the arrays they measure, then the elements, so that each
// step makes the reads of the next one valid.
void check_registration_record(const FILTER_DLL* r, const std::string& path) {
    const auto unusable = [&](const std::string& what) {
        return HostError("'" + path + "' returned no usable registration record" + (what.empty() ? "" : ": " + what), 1);
    };
    if (r == nullptr) throw unusable("");
    const auto check_count = [&](int n, const char* what) {
        if (n < 0 || n > kMaxRecordControls)
            throw unusable(std::to_string(n) + " " + what + " (this host takes 0 to " + std::to_string(kMaxRecordControls) + ")");
    };
    check_count(r->track_n, "sliders");
    check_count(r->check_n, "check boxes");
    // A null array passes when its count is 0, since nothing is then read through it.
    const auto check_array = [&](int n, const void* array, const char* controls, const char* what) {
        if (n > 0 && array == nullptr) throw unusable(std::to_string(n) + " " + controls + " but no " + what);
    };
    check_array(r->track_n, r->track_name, "sliders", "names");
    check_array(r->track_n, r->track_default, "sliders", "defaults");
    check_array(r->track_n, r->track_s, "sliders", "minima");
    check_array(r->track_n, r->track_e, "sliders", "maxima");
    check_array(r->check_n, r->check_name, "check boxes", "names");
    check_array(r->check_n, r->check_default, "check boxes", "defaults");
    for (int i = 0; i < r->track_n; ++i) {
        if (r->track_name[i] == nullptr) throw unusable("slider " + std::to_string(i) + " has no name");
        const int lo = r->track_s[i], hi = r->track_e[i], def = r->track_default[i];
        // This refuses an inverted range too: with 10 .. 5 no default can satisfy both halves.
        if (!(lo <= def && def <= hi))
            throw unusable("slider " + std::to_string(i) + " \"" + r->track_name[i] + "\" has the range " +
                           std::to_string(lo) + " .. " + std::to_string(hi) + " and the default " + std::to_string(def));
    }
    for (int i = 0; i < r->check_n; ++i)
        if (r->check_name[i] == nullptr) throw unusable("check box " + std::to_string(i) + " has no name");
}

}  // namespace quenlor::app
