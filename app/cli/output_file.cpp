#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "core/plugin_host.h"

namespace quenlor::cli {

using app::HostError;
namespace fs = std::filesystem;

namespace {

// What the signal handlers see, in fixed buffers: a handler may only call async-signal-safe
// functions. A named temporary file to remove, or the name of a direct output and how many
// frames went out. While the temporary file is made or given a new name, the name it is about to
// have is there too: the crash signals are not held off, so one may arrive between the call and
// the record of its result.
char g_pending[PATH_MAX];
volatile sig_atomic_t g_has_pending = 0;
char g_moving[PATH_MAX];
volatile sig_atomic_t g_has_moving = 0;
char g_direct[PATH_MAX];
volatile sig_atomic_t g_is_direct = 0;
volatile sig_atomic_t g_frames = 0;

// Every signal whose default action ends the process (signal(7)), but SIGKILL, which can't be
// caught, and SIGPIPE and SIGXFSZ, which are ignored so that a closed pipe and the file-size
// limit end the run as write errors ("Broken pipe", "File too large"). Those whose default
// only terminates end the run with status 1 and a message; the real-time signals SIGRTMIN ..
// SIGRTMAX, which terminate too, join them at run time. Those whose default dumps core
// (faults, and the same signals sent) remove the temporary file and then take their course.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2,  SIGALRM,
                                SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU};
struct sigaction g_previous[NSIG];

// The stop signals, the real-time ones included.
sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kStopSignals) sigaddset(&set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
    return set;
}

void put(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void remove_pending() {
    if (g_has_pending) unlink(g_pending);
    if (g_has_moving) unlink(g_moving);
}

void on_stop(int) {
    remove_pending();
    if (g_is_direct) {
        char digits[24];
        char* p = digits + sizeof digits;
        *--p = '\0';
        unsigned long long n = g_frames > 0 ? static_cast<unsigned long long>(g_frames) : 0;
        do *--p = static_cast<char>('0' + n % 10); while ((n /= 10) != 0);
        put("\nquenlor: interrupted; ");
        put(g_direct);
        put(" is incomplete after ");
        put(p);
        put(g_frames == 1 ? " frame\n" : " frames\n");
    } else {
        put("\nquenlor: interrupted; no output written\n");
    }
    _exit(1);
}

// Removes the named temporary file, then lets the crash take its course as it would have: a
// fault repeats when the handler returns and meets the previous handler; any other signal of
// this kind (sent, abort(), the CPU-time limit) is raised again.
void on_crash(int sig, siginfo_t* info, void*) {
    remove_pending();
    sigaction(sig, &g_previous[sig], nullptr);
    const bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info != nullptr &&
                       info->si_code > 0;
    if (!fault) raise(sig);
}

std::string errno_text() { return std::strerror(errno); }

// Holds off the stop signals while the files and what the handler knows of them change.
class SignalBlock {
public:
    SignalBlock() {
        const sigset_t block = stop_signal_set();
        sigprocmask(SIG_BLOCK, &block, &old_);
    }
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

void set_pending(const std::string& path) {
    std::memcpy(g_pending, path.c_str(), path.size() + 1);
    g_has_pending = 1;
}

// The name the temporary file is about to take, for the length of the call that gives it.
class Moving {
public:
    explicit Moving(const std::string& path) {
        std::memcpy(g_moving, path.c_str(), path.size() + 1);
        g_has_moving = 1;
    }
    ~Moving() { g_has_moving = 0; }
    Moving(const Moving&) = delete;
    Moving& operator=(const Moving&) = delete;
};

// ".NAME.XXXXXX" within the file-name limit however long NAME is (cut at a character boundary).
std::string hidden_template(const std::string& name) {
    constexpr std::size_t kRoom = NAME_MAX - 1 - 7;
    std::string stem = name;
    if (stem.size() > kRoom) {
        stem.resize(kRoom);
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
        if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0) stem.pop_back();
    }
    return "." + stem + ".XXXXXX";
}

// A fresh hidden name beside `path`, not yet taken.
std::string hidden_name_beside(const fs::path& path) {
    static std::mt19937_64 rng{std::random_device{}()};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = hidden_template(path.filename().string());
    for (std::size_t i = name.size() - 6; i < name.size(); ++i) name[i] = kLetters[rng() % (sizeof kLetters - 1)];
    return (path.parent_path() / name).string();
}

std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sa.sa_mask = stop_signal_set();
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&sa.sa_mask, s) == 1) sigaction(s, &sa, nullptr);
    struct sigaction crash {};
    crash.sa_sigaction = on_crash;
    crash.sa_flags = SA_SIGINFO;
    sigemptyset(&crash.sa_mask);
    for (const int s : kCrashSignals) {
        // One ignored from the start stays ignored: the run goes on, and so must its file.
        sigaction(s, nullptr, &g_previous[s]);
        if (g_previous[s].sa_handler != SIG_IGN) sigaction(s, &crash, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void default_stop_signals() {
    const sigset_t stops = stop_signal_set();
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&stops, s) == 1) signal(s, SIG_DFL);
}

void note_frames_written(long long frames) { g_frames = static_cast<sig_atomic_t>(frames); }

OutputFile::OutputFile(const std::string& target, const std::string& input, bool overwrite, const std::string& what,
                       Temporary temporary)
    : target_(target), what_(what), overwrite_(overwrite) {
    const std::string named = "the " + what + " '" + target + "'";
    if (target == "-") {
        write_path_.assign(1, '-');  // not = "-": GCC 12 warns falsely (-Wrestrict) about that
        direct_ = true;
        std::snprintf(g_direct, sizeof g_direct, "standard output");
        g_is_direct = 1;
        return;
    }
    if (target.empty()) throw HostError("the " + what + " path is empty", 2);
    if (target.size() >= PATH_MAX) throw HostError(named + " is too long a path", 2);

    // A link is followed to the file it names, whose folder then holds the temporary file.
    final_path_ = target;
    struct stat link_st {};
    if (lstat(target.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
        char* resolved = realpath(target.c_str(), nullptr);
        if (resolved == nullptr) {
            const std::string why = errno_text();
            throw HostError(named + " is a symbolic link that leads nowhere (" + why + "); give the path of a file", 2);
        }
        final_path_ = resolved;
        std::free(resolved);
    }
    struct stat out_st {};
    if (stat(final_path_.c_str(), &out_st) == 0) {
        struct stat in_st {};
        if (input != "-" && !input.empty() && stat(input.c_str(), &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
            in_st.st_ino == out_st.st_ino)
            throw HostError(named + " is the input file; give another path", 2);
        if (S_ISDIR(out_st.st_mode)) throw HostError(named + " is a directory; give a file name", 2);
        if (S_ISBLK(out_st.st_mode)) throw HostError(named + " is a block device; give a file name", 2);
        if (S_ISCHR(out_st.st_mode) || S_ISFIFO(out_st.st_mode) || S_ISSOCK(out_st.st_mode)) {
            // Written in place: there is no file to replace, and renaming over a device would.
            write_path_ = target;
            direct_ = true;
            std::snprintf(g_direct, sizeof g_direct, "'%s'", target.c_str());
            g_is_direct = 1;
            return;
        }
        if (!overwrite) throw HostError(named + " exists; give -y to overwrite it", 2);
    }

    const fs::path final_path(final_path_);
    const fs::path dir = final_path.has_parent_path() ? final_path.parent_path() : fs::path(".");
    const auto fail = [&](int err) -> HostError {
        errno = err;
        return HostError("cannot write " + named + ": " + errno_text() + " (in " + dir.string() + ")", 1);
    };
    if (temporary == Temporary::kUnnamedIfPossible) {
        // The file mode follows the umask, as for any new file.
        fd_ = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            write_path_ = proc_fd_path(fd_);
            if (access(write_path_.c_str(), F_OK) == 0) {
                pending_ = true;
                return;
            }
            close(fd_);  // no /proc: the file could not be given a name
            fd_ = -1;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            throw fail(errno);
        }
    }

    std::string templ = (dir / hidden_template(final_path.filename().string())).string();
    if (templ.size() >= sizeof g_pending) throw HostError(named + " is too long a path", 2);
    // Signals that arrive between creating the file and recording it must not leave it behind:
    // the stop signals wait, and a crash signal finds the name about to be made.
    SignalBlock block;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        templ = hidden_name_beside(final_path);
        const Moving moving(templ);
        fd = open(templ.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) set_pending(templ);
        else if (errno != EEXIST || attempt == 100) throw fail(errno);
    }
    // Made private; the finished file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    write_path_ = templ;
    pending_ = true;
    if (!overwrite) choose_no_replace_commit(named, dir.string());
}

// Without -y the finished file must not replace one that appeared meanwhile: tries on the hidden
// file what commit() will do, a rename that refuses to replace, else a hard link (then the
// hidden name is removed). A file system with neither is refused before the run.
void OutputFile::choose_no_replace_commit(const std::string& named, const std::string& dir) {
    const auto unsupported = [](int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EPERM; };
    const auto give_up = [&](const std::string& why) {
        discard();
        return HostError("cannot write " + named + ": " + why + " (in " + dir + ")", 1);
    };
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string moved = hidden_name_beside(final_path_);
        if (commit_ == Commit::kRenameNoReplace) {
            const Moving moving(moved);
            if (renameat2(AT_FDCWD, write_path_.c_str(), AT_FDCWD, moved.c_str(), RENAME_NOREPLACE) == 0) {
                set_pending(moved);
                write_path_ = moved;
                return;
            }
            if (errno == EEXIST) continue;
            if (!unsupported(errno)) throw give_up(errno_text());
            commit_ = Commit::kLink;
        }
        const Moving moving(moved);
        if (link(write_path_.c_str(), moved.c_str()) == 0) {
            unlink(moved.c_str());
            return;
        }
        if (errno == EEXIST) continue;
        if (!unsupported(errno)) throw give_up(errno_text());
        throw give_up("its file system can neither rename a file without replacing one of the same name nor make "
                      "hard links, so a file of that name made during the run would be replaced; give -y to "
                      "allow that, or write to another folder");
    }
    throw give_up("no free temporary name");
}

OutputFile::~OutputFile() {
    discard();
    if (direct_) g_is_direct = 0;
}

void OutputFile::discard() {
    if (!pending_) return;
    SignalBlock block;
    if (fd_ >= 0) {
        close(fd_);  // an unnamed file vanishes with its last descriptor
        fd_ = -1;
    } else {
        g_has_pending = 0;
        unlink(write_path_.c_str());
    }
    pending_ = false;
}

// Gives `linked_from` a hidden name beside the target and renames that over it, so the target
// is either the old file or the whole new one.
void OutputFile::replace_through(const std::string& linked_from) {
    std::string hidden;
    for (int attempt = 0;; ++attempt) {
        hidden = hidden_name_beside(final_path_);
        const Moving moving(hidden);
        if (linkat(AT_FDCWD, linked_from.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            set_pending(hidden);
            break;
        }
        if (errno != EEXIST || attempt == 100)
            throw HostError("cannot move the finished " + what_ + " into place as '" + target_ + "': " + errno_text(), 1);
    }
    if (rename(hidden.c_str(), final_path_.c_str()) != 0) {
        const std::string why = errno_text();
        unlink(hidden.c_str());
        g_has_pending = 0;
        throw HostError("cannot move the finished " + what_ + " into place as '" + target_ + "': " + why, 1);
    }
    g_has_pending = 0;
}

// The hidden file takes the target's name: replacing it with -y, else only where no file has
// the name by now, as choose_no_replace_commit found the file system able to.
void OutputFile::commit_named() {
    const auto failed = [&](const std::string& why) {
        return HostError("cannot move the finished " + what_ + " into place as '" + target_ + "': " + why, 1);
    };
    const auto appeared = [&] {
        return HostError("the " + what_ + " '" + target_ +
                             "' appeared while the run went on; it is left as it is (give -y to replace it)",
                         1);
    };
    if (overwrite_) {
        if (rename(write_path_.c_str(), final_path_.c_str()) != 0) throw failed(errno_text());
    } else if (commit_ == Commit::kRenameNoReplace) {
        if (renameat2(AT_FDCWD, write_path_.c_str(), AT_FDCWD, final_path_.c_str(), RENAME_NOREPLACE) != 0)
            throw errno == EEXIST ? appeared() : failed(errno_text());
    } else {
        if (link(write_path_.c_str(), final_path_.c_str()) != 0) throw errno == EEXIST ? appeared() : failed(errno_text());
        unlink(write_path_.c_str());
    }
    g_has_pending = 0;
}

void OutputFile::commit() {
    if (!pending_) return;
    SignalBlock block;
    try {
        if (fd_ >= 0) {
            const std::string from = proc_fd_path(fd_);
            if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, final_path_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                if (errno != EEXIST)
                    throw HostError("cannot move the finished " + what_ + " into place as '" + target_ + "': " + errno_text(), 1);
                if (!overwrite_)
                    throw HostError("the " + what_ + " '" + target_ +
                                        "' appeared while the run went on; it is left as it is (give -y to replace it)",
                                    1);
                replace_through(from);
            }
        } else {
            commit_named();
        }
    } catch (const HostError&) {
        discard();
        throw;
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    pending_ = false;
}

void write_file_safely(const std::string& target, const std::string& data, const std::string& input, bool overwrite,
                       const std::string& what, bool regular_only) {
    if (target == "-") throw HostError("the " + what + " cannot go to standard output; give a file name", 2);
    const std::string not_regular = "the " + what + " '" + target + "' is a pipe, device or socket; give the name of a file";
    struct stat st {};
    if (regular_only && stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        throw HostError(not_regular, 2);
    OutputFile file(target, input, overwrite, what);
    const auto fail = [&](const std::string& why) {
        return HostError("cannot write the " + what + " '" + target + "': " + why, 1);
    };
    // O_NONBLOCK: a FIFO put in the target's place meanwhile fails to open rather than waits.
    const int fd = open(file.write_path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
    if (fd < 0) throw fail(errno_text());
    if (regular_only && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        throw HostError(not_regular, 2);
    }
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = n < 0 ? errno_text() : "nothing written";
            close(fd);
            throw fail(why);
        }
        done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) throw fail(errno_text());
    file.commit();
}

}  // namespace quenlor::cli
