// Pass/fail reporting of the Win32 test host: one line per failed check, and the count.
#pragma once

#include <cstdio>
#include <string>

namespace quenlor::win32test {

inline int g_checks = 0;
inline int g_failures = 0;

inline bool expect(bool ok, const std::string& what) {
    ++g_checks;
    if (!ok) {
        ++g_failures;
        std::printf("FAIL %s\n", what.c_str());
        std::fflush(stdout);
    }
    return ok;
}

int run_window_test(const std::string& dll_path);

}  // namespace quenlor::win32test
