// Our Win32 test host for the Windows DLL, run under wine:
//   quenlor_win32_host record DLL          the record as registered, names in code page 932
//   quenlor_win32_host checksums DLL DIR   every whole-filter checksum case, both kernel sets,
//                                          from aligned and misaligned stacks, at several
//                                          thread counts of the thread service (clips in DIR)
//   quenlor_win32_host window DLL          the settings window, with a real window system
//   quenlor_win32_host guard               the structured-exception guard of the SSE test
//   quenlor_win32_host threads             the thread service's pool of Windows threads
// Exit status 0 when every check passed, 1 otherwise.
#include <windows.h>

#include <cpuid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/fault_guard.h"
#include "support/record_names.h"
#include "support/whole_filter_cases.h"
#include "win32/checks.h"
#include "win32/clip_files.h"
#include "win32/host_core.h"

namespace quenlor::win32test {
namespace {

using namespace quenlor::testing;

// Every call into the plug-in is made from each of these stack offsets.
constexpr int kStackOffsets[] = {0, 4, 8, 12};

// Constructing a std::string from a null pointer is undefined, so a missing name becomes text that
// simply fails the comparison.
std::string str(const char* s) { return s ? s : "(null)"; }

// Checks the record against the expected tables. Failures are counted and the checks go on, except
// where a wrong count would make the loops index entries that may not exist.
int check_record(const std::string& dll) {
    Host host(dll);
    const FILTER_DLL& r = host.record();
    for (int offset : kStackOffsets) {
        host.stack_offset = offset;
        // r still refers to the record from the constructor, so this compares addresses: the DLL
        // has to hand out one and the same record on each call.
        expect(host.get_filter_table() == &r, "GetFilterTable returns the same record (stack offset " +
                                                  std::to_string(offset) + ")");
    }
    expect(r.flag == 0x80000 && r.x == 0 && r.y == 0, "flag 0x80000, window size 0 x 0");
    expect(str(r.name) == "Quenlor", "name \"Quenlor\"");
    // The loops below run to 13 and 6 whatever the record says, so they are only reached when both
    // counts match.
    if (!expect(r.track_n == 13 && r.check_n == 6, "13 sliders and 6 check boxes")) return 1;
    for (int i = 0; i < 13; ++i) {
        const SliderSpec& s = kSliders[i];
        // The table holds UTF-8 and the record holds code page 932, so the wanted name is
        // converted and the comparison is made on bytes. Printing both forms lets a reader compare
        // them when a check fails.
        const std::string want = to_cp932(s.name);
        std::printf("slider %2d  %-24s %s\n", i, hex_bytes(r.track_name[i]).c_str(), s.name);
        expect(want == r.track_name[i], "slider " + std::to_string(i) + " name bytes " + hex_bytes(r.track_name[i]) +
                                            ", want " + hex_bytes(want));
        expect(r.track_default[i] == s.def && r.track_s[i] == s.min && r.track_e[i] == s.max,
               "slider " + std::to_string(i) + " default and range");
    }
    for (int i = 0; i < 6; ++i) {
        const std::string want = to_cp932(kCheckBoxes[i]);
        std::printf("check  %2d  %-60s %s\n", i, hex_bytes(r.check_name[i]).c_str(), kCheckBoxes[i]);
        expect(want == r.check_name[i], "check box " + std::to_string(i) + " name bytes " +
                                            hex_bytes(r.check_name[i]) + ", want " + hex_bytes(want));
        expect(r.check_default[i] == 0, "check box " + std::to_string(i) + " default 0");
    }
    // The code page conversion itself, against the bytes of "アニメ" in code page 932.
    expect(hex_bytes(r.check_name[0]) == "83 41 83 6a 83 81", "check box 0 is 83 41 83 6a 83 81");
    expect(r.func_proc && r.func_init && r.func_exit && r.func_update && r.func_WndProc && r.func_save_start,
           "the six callbacks are set");
    expect(!r.func_save_end && !r.func_is_saveframe && !r.func_project_load && !r.func_project_save &&
               !r.func_modify_title && !r.ex_data_ptr && r.ex_data_size == 0,
           "no other callback and no extra data");
    return g_failures == 0 ? 0 : 1;
}

bool have_sse3() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Bit 0 of ECX in CPUID leaf 1 reports SSE3. __get_cpuid returns 0 when the leaf is not
    // supported, which counts as no SSE3.
    return __get_cpuid(1, &a, &b, &c, &d) && (c & 1u);
}

// The ways the Linux test runs the filter: kernel set 0 (SSE2 forms), kernel set 1 with the
// SSE3 forms and with the fastest forms this processor has (AVX2, AVX-512 where present).
struct CpuRun {
    // A whole NAME=value string, in the form _putenv takes.
    const char* env;
    // Selects the expected sums: set0 for 0, set1 for 1. Both runs with set 1 must therefore give
    // identical pictures.
    int set;
};
constexpr CpuRun kCpuRuns[] = {{"QUENLOR_CPU=sse", 0}, {"QUENLOR_CPU=sse3", 1}, {"QUENLOR_CPU=", 1}};

// A fresh start of the filter under one run's QUENLOR_CPU.
void start(Host& host, const Clip& clip, const CpuRun& run) {
    host.set_source(&clip);
    // The variable is in place only while init() runs; the second _putenv, with nothing after the
    // equals sign, removes it so that it cannot reach the next run.
    _putenv(run.env);
    host.init();
    _putenv("QUENLOR_CPU=");
}

// Starts from the defaults, so nothing carries over from the previous case. A name the record
// lacks is a failed check and is skipped, because its index of -1 must not reach the vectors. The
// plug-in sees the values at its next callback, when filter() picks up the vectors.
void apply(Host& host, const Setting& s) {
    host.reset_settings();
    for (auto [name, value] : s.tracks) {
        const int i = host.track_index(name);
        if (expect(i >= 0, std::string("a slider named ") + name)) host.track[i] = value;
    }
    for (const char* name : s.checks) {
        const int i = host.check_index(name);
        if (expect(i >= 0, std::string("a check box named ") + name)) host.check[i] = 1;
    }
}

// Processes frame n and continues the given hash over the visible pixels only. With a 20 pixel
// wide clip the rows are 32 apart, and the 12 padding pixels at the end of each are left out.
// Passing the previous result chains frames; passing kFnvBasis hashes one frame by itself.
std::uint64_t frame_hash(Host& host, const Clip& clip, int n, std::uint64_t hash) {
    const PIXEL_YC* out = host.process(n);
    for (int y = 0; y < clip.h; ++y)
        hash = fnv1a(hash, out + std::size_t(y) * host.max_w(), sizeof(PIXEL_YC) * clip.w);
    return hash;
}

std::string hex64(std::uint64_t v) {
    char b[24];
    // Padded to 16 digits so that sums line up and keep their leading zeros; with the terminator
    // that takes 17 of the 24 bytes.
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

int check_checksums(const std::string& dll, const std::string& dir) {
    Host host(dll);
    std::vector<Clip> clips;
    for (const ClipSpec& c : case_clips()) {
        clips.emplace_back();
        const std::string path = dir + "/" + clip_file_name(c);
        if (!expect(clips.back().load(path, c.w, c.h, c.frames), "read " + path)) return 1;
    }
    auto clip_of = [&](int w, int h) -> const Clip& {
        for (const Clip& c : clips)
            if (c.w == w && c.h == h) return c;
        return clips.front();
    };
    const int sets = have_sse3() ? 2 : 1;
    // Each thread count at one stack offset, the counts dealt out over the offsets in turn (a
    // start of the filter costs much under wine): the small clip's cases at every count, the
    // full and odd sizes, slow, at those full_size_thread_count names.
    const int machine = available_processors();
    const std::vector<int> thread_counts = checked_thread_counts(machine);
    std::vector<int> full_size_counts;
    for (int n : thread_counts)
        if (full_size_thread_count(n, machine)) full_size_counts.push_back(n);
    int runs = 0;
    for (const CpuRun& cpu : kCpuRuns) {
        const int set = cpu.set;
        if (set >= sets) continue;
        for (std::size_t o = 0; o < std::size(kStackOffsets); ++o) {
            const int offset = kStackOffsets[o];
            host.stack_offset = offset;
            const std::string at = " kernel set " + std::to_string(set) + " (" + cpu.env + ") stack offset " +
                                   std::to_string(offset);
            for (std::size_t t = o; t < thread_counts.size(); t += std::size(kStackOffsets)) {
                const int threads = thread_counts[t];
                host.set_threads(threads);
                const std::string where = at + " " + thread_count_name(threads);
                for (const Setting& s : kSettings) {
                    const Clip& clip = clip_of(kSettingsClip.w, kSettingsClip.h);
                    start(host, clip, cpu);
                    apply(host, s);
                    host.update();
                    std::uint64_t hash = kFnvBasis;
                    for (int n = 0; n < clip.frames; ++n) hash = frame_hash(host, clip, n, hash);
                    host.exit_filter();
                    const std::uint64_t want = set == 0 ? s.set0 : s.set1;
                    expect(hash == want, std::string(s.name) + where + ": " + hex64(hash) + ", want " + hex64(want));
                    ++runs;
                }
            }
            const int threads = full_size_counts[o % full_size_counts.size()];
            host.set_threads(threads);
            const std::string where = at + " " + thread_count_name(threads);
            for (const FrameSums& f : kFrameSums) {
                const Clip& clip = clip_of(f.w, f.h);
                start(host, clip, cpu);
                apply(host, setting(f.setting));
                host.update();
                for (int n = 0; n < kFrameSumsFrames; ++n) {
                    const std::uint64_t hash = frame_hash(host, clip, n, kFnvBasis);
                    const std::uint64_t want = set == 0 ? f.set0[n] : f.set1[n];
                    expect(hash == want, std::to_string(f.w) + "x" + std::to_string(f.h) + " " + f.setting + where +
                                             " frame " + std::to_string(n) + ": " + hex64(hash) + ", want " +
                                             hex64(want));
                }
                host.exit_filter();
                ++runs;
            }
        }
    }
    std::printf("%d runs of the checksum cases, kernel sets 0..%d, thread counts", runs, sets - 1);
    for (int n : thread_counts) std::printf(" %s", thread_count_name(n).c_str());
    std::printf("\n");
    if (sets == 1) std::printf("note: this processor has no SSE3; kernel set 1 was not run\n");
    return g_failures == 0 ? 0 : 1;
}

// The thread service's pool: every id runs once per call, the call returns after all, from
// every stack offset, many calls in a row.
struct Tally {
    volatile LONG runs[64];
    volatile LONG wrong;
    int expected;
};
void QUENLOR_CDECL count_run(int id, int thread_num, void* param1, void*) {
    Tally& t = *static_cast<Tally*>(param1);
    if (thread_num != t.expected || id < 0 || id >= 64) {
        InterlockedIncrement(&t.wrong);
        return;
    }
    if (id == thread_num - 1) Sleep(1);  // the last id late: a call that returns early shows
    InterlockedIncrement(&t.runs[id]);
}

int check_threads() {
    for (int n : checked_thread_counts(available_processors())) {
        if (n == kNoThreadService) continue;
        ThreadPool pool(n);
        Tally t{};
        t.expected = n;
        int calls = 0;
        for (int offset : kStackOffsets)
            for (int i = 0; i < 25; ++i, ++calls) {
                pool.run(count_run, &t, nullptr, offset);
                bool all = true;
                for (int id = 0; id < n; ++id) all = all && t.runs[id] == calls + 1;
                if (!expect(all, std::to_string(n) + " threads: call " + std::to_string(calls) +
                                     " returned before every id had run once"))
                    return 1;
            }
        expect(t.wrong == 0, std::to_string(n) + " threads: every call sees its id and the thread count");
    }
    return g_failures == 0 ? 0 : 1;
}

void returns() {}
// The clobber tells the compiler that xmm0 is lost.
void executes_sse() { __asm__ volatile("xorps %%xmm0, %%xmm0" ::: "xmm0"); }
void illegal_instruction() { __asm__ volatile("ud2"); }
// volatile keeps the compiler from dropping a read whose value is not used.
void reads_null() { *static_cast<volatile int*>(nullptr); }
void breakpoint() { __asm__ volatile("int3"); }

// Gives the guard probes that return and probes that raise three different exceptions. The xorps
// probe is repeated at the end to show that the caught faults left the guard usable. A fault that
// is not caught would end the process before the summary line.
int check_guard() {
    expect(runs_without_fault(returns), "a probe that returns passes");
    expect(runs_without_fault(executes_sse), "xorps passes");
    expect(!runs_without_fault(illegal_instruction), "an illegal instruction is caught");
    expect(!runs_without_fault(reads_null), "an access violation is caught");
    expect(!runs_without_fault(breakpoint), "a breakpoint is caught");
    expect(runs_without_fault(executes_sse), "the guard works again after a fault");
    return g_failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace quenlor::win32test

int main(int argc, char** argv) {
    using namespace quenlor::win32test;
    const std::string mode = argc > 1 ? argv[1] : "";
    int status = 2;
    if (mode == "record" && argc == 3) status = check_record(argv[2]);
    else if (mode == "checksums" && argc == 4) status = check_checksums(argv[2], argv[3]);
    else if (mode == "window" && argc == 3) status = run_window_test(argv[2]);
    else if (mode == "guard" && argc == 2) status = check_guard();
    else if (mode == "threads" && argc == 2) status = check_threads();
    else {
        std::fprintf(stderr,
                     "usage: quenlor_win32_host record DLL | checksums DLL CLIP_FOLDER | window DLL | guard | threads\n");
        return status;
    }
    std::printf("%s: %d checks, %d failed\n", mode.c_str(), g_checks, g_failures);
    return status;
}
