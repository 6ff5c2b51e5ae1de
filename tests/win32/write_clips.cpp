// Writes the clips of the whole-filter checksum cases as raw PIXEL_YC files into a folder, for
// the Win32 test host: quenlor_win32_clips FOLDER
#include <cstdio>
#include <string>

#include "support/test_clip.h"
#include "win32/clip_files.h"

int main(int argc, char** argv) {
    using namespace quenlor::testing;
    if (argc != 2) {
        std::fprintf(stderr, "usage: quenlor_win32_clips FOLDER\n");
        return 2;
    }
    for (const ClipSpec& c : case_clips()) {
        MemoryClip clip(c.w, c.h, c.frames);
        clip.fill_noisy(c.seed);
        const std::string path = std::string(argv[1]) + "/" + clip_file_name(c);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            std::perror(path.c_str());
            return 1;
        }
        for (int n = 0; n < c.frames; ++n)
            for (int y = 0; y < c.h; ++y) std::fwrite(&clip.at(n, 0, y), sizeof(PIXEL_YC), c.w, f);
        if (std::fclose(f) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
