// Progress of a run on stderr: frames done of the total, speed and time left, redrawn in place
// at most a few times a second, and only when stderr is a terminal.
#pragma once

#include <chrono>
#include <string>

namespace quenlor::cli {

class Progress {
public:
    // total 0: not known (a pipe); estimated: the total is a guess, shown as "~N" and dropped
    // once passed; enabled false: draws nothing.
    Progress(int total, bool estimated, bool enabled);
    void update(int done);
    // A better total than the one given at the start (the real length, once the input's end is
    // known), for the rest of the run.
    void set_total(int total, bool estimated);
    // Clears the progress line; returns the summary "N frames in T s (F fps)".
    std::string finish(int done);

    static std::string format_line(int done, int total, bool estimated, double seconds);

private:
    using Clock = std::chrono::steady_clock;
    int total_;
    bool estimated_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point start_, last_draw_;
};

}  // namespace quenlor::cli
