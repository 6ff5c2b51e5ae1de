#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/plugin_host.h"

namespace quenlor::cli {

using app::HostError;
namespace fs = std::filesystem;

namespace {

// The pending temporary file, as the signal handler sees it: a fixed buffer, since the handler
// may only call async-signal-safe functions.
char g_pending[PATH_MAX];
volatile sig_atomic_t g_has_pending = 0;

void on_signal(int) {
    if (g_has_pending) unlink(g_pending);
    static const char message[] = "\nquenlor: interrupted; no output written\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(1);
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

OutputFile::OutputFile(const std::string& target, const std::string& input, bool overwrite) : target_(target) {
    if (target == "-") {
        write_path_ = "-";
        return;
    }
    if (target.empty()) throw HostError("the output path is empty", 2);
    struct stat out_st {};
    if (stat(target.c_str(), &out_st) == 0) {
        struct stat in_st {};
        if (input != "-" && stat(input.c_str(), &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
            in_st.st_ino == out_st.st_ino)
            throw HostError("the output '" + target + "' is the input file; give another output path", 2);
        if (S_ISDIR(out_st.st_mode)) throw HostError("the output '" + target + "' is a directory; give a file name", 2);
        if (!overwrite) throw HostError("the output '" + target + "' exists; give -y to overwrite it", 2);
    }
    const fs::path path(target);
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // Keeps the extension, from which the writer picks the container.
    const std::string ext = path.extension().string();
    std::string templ = (dir / ("." + path.filename().string() + ".XXXXXX")).string() + ext;
    if (templ.size() >= sizeof g_pending) throw HostError("the output path '" + target + "' is too long", 2);
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    // Signals that arrive between creating the file and recording it must not leave it behind.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &old);
    const int fd = mkstemps(buf.data(), static_cast<int>(ext.size()));
    if (fd >= 0) {
        std::memcpy(g_pending, buf.data(), buf.size());
        g_has_pending = 1;
    }
    const int saved_errno = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) {
        errno = saved_errno;
        throw HostError("cannot write the output '" + target + "': " + errno_text() + " (in " + dir.string() + ")", 1);
    }
    // mkstemps makes the file private; the finished output gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    write_path_ = buf.data();
    pending_ = true;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (!pending_) return;
    g_has_pending = 0;
    unlink(write_path_.c_str());
    pending_ = false;
}

void OutputFile::commit() {
    if (!pending_) return;
    if (rename(write_path_.c_str(), target_.c_str()) != 0) {
        const std::string why = errno_text();
        discard();
        throw HostError("cannot move the finished output into place as '" + target_ + "': " + why, 1);
    }
    g_has_pending = 0;
    pending_ = false;
}

}  // namespace quenlor::cli
