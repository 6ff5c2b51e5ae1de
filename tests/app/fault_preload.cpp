// Faults injected into the quenlor program, preloaded into it (LD_PRELOAD) and chosen by
// environment variables:
//   QUENLOR_FAULT_NO_TMPFILE          open() with O_TMPFILE fails, as on a file system without
//                                     unnamed files (FUSE, ntfs-3g, sshfs, SMB)
//   QUENLOR_FAULT_NO_RENAME_NOREPLACE renameat2() refuses its flags
//   QUENLOR_FAULT_NO_HARD_LINKS       link() and linkat() fail, as where there are no hard links
//   QUENLOR_FAULT_WORKER_MAPS         in a process forked from the program (a worker), private
//                                     mappings reserved without swap fail, as under a low ulimit -v
//   QUENLOR_FAULT_THREADS             pthread_create() fails as when no stack can be mapped
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool fault(const char* name) { return std::getenv(name) != nullptr; }

const pid_t g_program = getpid();

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE && fault("QUENLOR_FAULT_NO_TMPFILE"); }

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
    if (flags != 0 && fault("QUENLOR_FAULT_NO_RENAME_NOREPLACE")) return errno = EINVAL, -1;
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return real(from_dir, from, to_dir, to, flags);
}

__attribute__((visibility("default"))) int link(const char* from, const char* to) {
    if (fault("QUENLOR_FAULT_NO_HARD_LINKS")) return errno = EPERM, -1;
    static const auto real = next<int (*)(const char*, const char*)>("link");
    return real(from, to);
}

__attribute__((visibility("default"))) int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (fault("QUENLOR_FAULT_NO_HARD_LINKS")) return errno = EPERM, -1;
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return real(from_dir, from, to_dir, to, flags);
}

__attribute__((visibility("default"))) void* mmap(void* at, size_t size, int prot, int flags, int fd, off_t offset) {
    if ((flags & MAP_PRIVATE) && (flags & MAP_NORESERVE) && getpid() != g_program && fault("QUENLOR_FAULT_WORKER_MAPS"))
        return errno = ENOMEM, MAP_FAILED;
    static const auto real = next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
    return real(at, size, prot, flags, fd, offset);
}

__attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                                          void* (*start)(void*), void* arg) {
    if (fault("QUENLOR_FAULT_THREADS")) return EAGAIN;
    static const auto real = next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    return real(thread, attr, start, arg);
}

}  // extern "C"
