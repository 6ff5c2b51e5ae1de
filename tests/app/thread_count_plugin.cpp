// A plug-in that passes frames through and reports, per frame, how many threads the host's thread
// service ran its function on: a line "PID THREADS" appended to the file QUENLOR_TEST_THREAD_LOG
// names (THREADS 0 when the host offers no service, -1 when an id did not run exactly once).
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "filter_api.h"

namespace {

struct Count {
    std::atomic<int> runs[256];
    std::atomic<int> threads{0};
};

void QUENLOR_CDECL note(int id, int thread_num, void* param, void*) {
    Count& c = *static_cast<Count*>(param);
    c.threads = thread_num;
    if (id >= 0 && id < 256) ++c.runs[id];
}

BOOL proc(FILTER* fp, FILTER_PROC_INFO*) {
    int threads = 0;
    if (fp->exfunc->exec_multi_thread_func != nullptr) {
        Count c{};
        fp->exfunc->exec_multi_thread_func(note, &c, nullptr);
        threads = c.threads;
        for (int id = 0; id < 256; ++id)
            if (c.runs[id] != (id < threads ? 1 : 0)) threads = -1;
    }
    if (const char* log = std::getenv("QUENLOR_TEST_THREAD_LOG")) {
        const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (fd >= 0) {
            char line[64];
            const int n = std::snprintf(line, sizeof line, "%d %d\n", static_cast<int>(getpid()), threads);
            if (write(fd, line, n) != n) {
            }
            close(fd);
        }
    }
    return TRUE;
}

FILTER_DLL g_record = [] {
    FILTER_DLL f{};
    f.name = "Counts its threads";
    f.func_proc = proc;
    return f;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) FILTER_DLL* GetFilterTable() { return &g_record; }
