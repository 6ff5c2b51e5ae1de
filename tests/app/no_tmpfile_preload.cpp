// Preloaded into the quenlor program (LD_PRELOAD), this library stands in for a file system
// without unnamed files (FUSE, ntfs-3g, sshfs, SMB): open() with O_TMPFILE fails as such a file
// system makes it fail. With QUENLOR_TEST_NO_RENAME_NOREPLACE set, renameat2() refuses its
// flags too; with QUENLOR_TEST_NO_HARD_LINKS, link() and linkat() fail as where there are no
// hard links.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

mode_t mode_of(int flags, va_list args) { return (flags & O_CREAT) || unnamed(flags) ? va_arg(args, mode_t) : 0; }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    if (unnamed(flags)) return errno = EOPNOTSUPP, -1;
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    if (unnamed(flags)) return errno = EOPNOTSUPP, -1;
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    if (unnamed(flags)) return errno = EOPNOTSUPP, -1;
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(dir, path, flags, mode);
}

__attribute__((visibility("default"))) int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                                                     unsigned int flags) {
    if (flags != 0 && std::getenv("QUENLOR_TEST_NO_RENAME_NOREPLACE")) return errno = EINVAL, -1;
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return real(from_dir, from, to_dir, to, flags);
}

__attribute__((visibility("default"))) int link(const char* from, const char* to) {
    if (std::getenv("QUENLOR_TEST_NO_HARD_LINKS")) return errno = EPERM, -1;
    static const auto real = next<int (*)(const char*, const char*)>("link");
    return real(from, to);
}

__attribute__((visibility("default"))) int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (std::getenv("QUENLOR_TEST_NO_HARD_LINKS")) return errno = EPERM, -1;
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return real(from_dir, from, to_dir, to, flags);
}

}  // extern "C"
