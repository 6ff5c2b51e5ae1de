// The progress line: a total shown while it means something, dropped once the run has passed it.
#include <gtest/gtest.h>

#include "cli/progress.h"

using quenlor::cli::Progress;

TEST(CliProgress, TotalsThatWerePassedAreDropped) {
    struct Case {
        int done, total;
        bool estimated;
        const char* expect;
    };
    const Case cases[] = {
        {15, 30, false, "frame 15/30 (50%)"},
        {15, 30, true, "frame 15/~30 (~50%)"},
        {30, 30, false, "frame 30/30 (100%)"},
        {54, 30, false, "frame 54  "},  // a header claimed too few
        {54, 30, true, "frame 54  "},
        {54, 0, false, "frame 54  "},
    };
    for (const Case& c : cases) {
        const std::string line = Progress::format_line(c.done, c.total, c.estimated, 2.0);
        EXPECT_EQ(line.rfind(c.expect, 0), 0u) << line;
    }
}
