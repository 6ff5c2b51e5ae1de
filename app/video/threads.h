// Threads of the video library leave the signals that stop a run (SIGINT, SIGTERM, SIGHUP) to
// the thread that started them: a program that holds those signals off on its own thread
// around a step that must not be cut short is then not interrupted on another.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace quenlor::app {

template <class F>
std::thread start_thread(F&& body) {
    sigset_t stop, old;
    sigemptyset(&stop);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, s);
    pthread_sigmask(SIG_BLOCK, &stop, &old);
    struct Restore {
        sigset_t* old;
        ~Restore() { pthread_sigmask(SIG_SETMASK, old, nullptr); }
    } restore{&old};
    return std::thread(std::forward<F>(body));  // the new thread starts with the caller's mask
}

}  // namespace quenlor::app
