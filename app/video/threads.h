// Threads of the video library leave the signals that stop a run (SIGINT, SIGTERM, SIGHUP and
// every other signal sent to the process) to the thread that started them: a program that holds
// those signals off on its own thread around a step that must not be cut short is then not
// interrupted on another. Faults stay with the thread that causes them.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/host_error.h"

namespace quenlor::app {

template <class F>
std::thread start_thread(F&& body) {
    sigset_t stop, old;
    sigfillset(&stop);
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&stop, s);
    pthread_sigmask(SIG_BLOCK, &stop, &old);
    struct Restore {
        sigset_t* old;
        ~Restore() { pthread_sigmask(SIG_SETMASK, old, nullptr); }
    } restore{&old};
    try {
        return std::thread(std::forward<F>(body));  // the new thread starts with the caller's mask
    } catch (const std::system_error& e) {
        // Each thread reserves its stack: a low limit on memory (ulimit -v) stops it first.
        throw HostError(std::string("cannot start a thread: ") + e.code().message() +
                        " (too little memory: raise the limit, ulimit -v, or give fewer --jobs)");
    }
}

}  // namespace quenlor::app
