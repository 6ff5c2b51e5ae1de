/*
 * Formats and draws a one-line progress display on stderr and builds the closing summary. The
 * clock starts in the constructor, update() redraws the line at limited intervals, and finish()
 * wipes it and returns the totals for the caller to print.
 */
#include "progress.h"

#include <cstdio>

namespace quenlor::cli {

namespace {
// Rounds to the nearest second before splitting, so 59.6 gives "1:00" and not "0:60"; 3725 gives
// "1:02:05".
std::string clock_text(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}
}  // namespace

Progress::Progress(int total, bool estimated, bool enabled)
    : total_(total), estimated_(estimated), enabled_(enabled), start_(Clock::now()), last_draw_(start_) {}

std::string Progress::format_line(int done, int total, bool estimated, double seconds) {
    const double fps = seconds > 0 ? done / seconds : 0.0;
    char buf[128];
    // A total that has been passed says nothing more: a guess, or a header's claim that the
    // data did not keep.
    if (total > 0 && !(estimated && done >= total) && done <= total) {
        // At 50 of 200 frames after 10 s the speed is 5 fps, and the 150 left give "0:30". Without
        // a speed there is nothing to divide by, hence the dashes.
        const std::string eta = fps > 0 ? clock_text((total - done) / fps) : "-:--";
        const char* about = estimated ? "~" : "";
        std::snprintf(buf, sizeof buf, "frame %d/%s%d (%s%d%%)  %.1f fps  ETA %s%s", done, about, total, about,
                      done * 100 / total, fps, about, eta.c_str());
    } else {
        // An estimated 200 lands here at frame 200 already, an exact 200 only from frame 201.
        std::snprintf(buf, sizeof buf, "frame %d  %.1f fps  elapsed %s", done, fps, clock_text(seconds).c_str());
    }
    return buf;
}

void Progress::update(int done) {
    if (!enabled_) return;
    const auto now = Clock::now();
    // The first call and the one that reaches the total are drawn regardless of the interval.
    if (drawn_ && now - last_draw_ < std::chrono::milliseconds(250) && done != total_) return;
    last_draw_ = now;
    drawn_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // Returns to the line's start and erases what a longer previous text left behind.
    std::fprintf(stderr, "\r%s\033[K", format_line(done, total_, estimated_, seconds).c_str());
    std::fflush(stderr);
}

void Progress::set_total(int total, bool estimated) {
    total_ = total;
    estimated_ = estimated;
}

std::string Progress::finish(int done) {
    // Without a drawn line no escape codes are sent, which keeps redirected stderr free of them.
    if (drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d frames in %.2f s (%.1f fps)", done, seconds, seconds > 0 ? done / seconds : 0.0);
    return buf;
}

}  // namespace quenlor::cli
