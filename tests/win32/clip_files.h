// The raw PIXEL_YC clips of the whole-filter checksum cases, as files: frame after frame, each
// w x h pixels, rows w pixels apart. Written on Linux, read by the Win32 test host.
#pragma once

#include <cstdio>
#include <string>

#include "support/whole_filter_cases.h"

namespace quenlor::testing {

inline std::string clip_file_name(const ClipSpec& c) {
    char name[64];
    std::snprintf(name, sizeof name, "clip_%dx%d_%d_%u.yc", c.w, c.h, c.frames, c.seed);
    return name;
}

// Every clip the cases need: the settings clip and one per picture size of kFrameSums.
inline std::vector<ClipSpec> case_clips() {
    std::vector<ClipSpec> clips = {kSettingsClip};
    for (const FrameSums& f : kFrameSums) {
        const ClipSpec c = {f.w, f.h, kFrameSumsFrames, kFrameSumsSeed};
        bool known = false;
        for (const ClipSpec& k : clips) known = known || (k.w == c.w && k.h == c.h && k.frames == c.frames && k.seed == c.seed);
        if (!known) clips.push_back(c);
    }
    return clips;
}

}  // namespace quenlor::testing
