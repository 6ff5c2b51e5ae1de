// quenlor run --jobs: worker processes give the output of one process byte for byte, with chunk
// boundaries everywhere and every pre-filter on, from files and pipes; a worker's error and a
// worker that dies fail the run cleanly, and no worker outlives a stopped parent.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"
#include "core/thread_pool.h"

namespace {

using namespace quenlor::testing;

constexpr int kW = 64, kH = 48, kFrames = 17;

class CliJobs : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ffmpeg(test_clip(kW, kH, kFrames) + " -pix_fmt yuv420p -f yuv4mpegpipe", path("in.y4m"));
    }
};

TEST_F(CliJobs, WorkersGiveTheOutputOfOneProcessWhereverTheChunksEnd) {
    // Every check box on: the dot-crawl pre-filter reads one frame beyond each window. A part of
    // the clip, too: the frames around it still feed the windows. Chunk 0: the size the program
    // chooses from the clip's length (unknown on pipes).
    const std::string all_checks = " --check 0 --check 1 --check 2 --check 3 --check 4 --check 5";
    const std::string part = " --start 0.3 --frames 5";
    struct Case {
        int radius;
        std::string part;
        int jobs, chunk;
        bool pipe;
    };
    const Case cases[] = {{4, "", 3, 1, false}, {4, "", 2, 2, false},  {4, "", 4, 5, true},  {1, "", 3, 7, false},
                          {1, "", 2, 40, true}, {4, part, 3, 2, false}, {1, part, 2, 1, true},
                          {4, "", 3, 0, false}, {4, part, 2, 0, true}};
    std::map<std::string, std::string> one_process;
    for (const Case& c : cases) {
        const std::string settings = " --set Frame=" + std::to_string(c.radius) + all_checks + c.part;
        std::string& one = one_process[settings];
        if (one.empty()) {
            ASSERT_EQ(run_cli(dir_, "run -q -y --jobs 1" + settings + " " + arg("in.y4m") + " -o " + arg("one.y4m")).status,
                      0);
            one = read_bytes(path("one.y4m"));
            ASSERT_GT(one.size(), std::size_t(kW * kH));
        }
        const std::string chunk = c.chunk > 0 ? "QUENLOR_CHUNK_FRAMES=" + std::to_string(c.chunk) + " " : "";
        const std::string cli = chunk + quote(QUENLOR_CLI_PATH) + " run -q -y --jobs " + std::to_string(c.jobs) + settings;
        const int status = c.pipe ? shell(cli + " - -o - <" + arg("in.y4m") + " >" + arg("many.y4m"))
                                  : shell(cli + " " + arg("in.y4m") + " -o " + arg("many.y4m"));
        ASSERT_EQ(status, 0);
        EXPECT_TRUE(read_bytes(path("many.y4m")) == one) << "radius " << c.radius << c.part << ", " << c.jobs
                                                         << " jobs, chunks of " << c.chunk << (c.pipe ? ", pipes" : "");
    }
}

TEST_F(CliJobs, AWorkersErrorFailsTheRunAsInOneProcess) {
    // Frame 9 fails in the middle of a chunk that waits behind others to be written.
    const std::string run = "run -q -y --plugin " + quote(QUENLOR_FAILING_PLUGIN) + " " + arg("in.y4m") + " -o " +
                            arg("out.y4m");
    const CliResult one = run_cli(dir_, run + " --jobs 1");
    ASSERT_EQ(one.status, 1);
    ASSERT_NE(one.err.find("picture size"), std::string::npos) << one.err;
    const CliResult many = run_cli(dir_, run + " --jobs 3", "", "QUENLOR_CHUNK_FRAMES=2");
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.err, one.err);
    EXPECT_FALSE(fs::exists(path("out.y4m")));
}

// --threads N gives the filter N threads in one process and shares them out among the workers,
// an equal share each (one more for the first while the remainder lasts), never N per worker;
// without --threads, the cores this process may use.
TEST_F(CliJobs, ThreadsAreSharedAmongTheWorkers) {
    const int cores = quenlor::app::available_cores();
    struct Case {
        std::string options;
        int jobs, threads;  // threads in all
    };
    const Case cases[] = {{"--jobs 1 --threads 3", 1, 3}, {"--jobs 3 --threads 7", 3, 7}, {"--jobs 4 --threads 2", 4, 4},
                          {"--jobs 1", 1, cores},        {"--jobs 2", 2, std::max(cores, 2)}};
    for (const Case& c : cases) {
        const fs::path log = path("threads.log");
        fs::remove(log);
        const CliResult r = run_cli(dir_,
                                    "run -q -y --plugin " + quote(QUENLOR_THREAD_COUNT_PLUGIN) + " " + c.options + " " +
                                        arg("in.y4m") + " -o " + arg("out.y4m"),
                                    "", "QUENLOR_CHUNK_FRAMES=2 QUENLOR_TEST_THREAD_LOG=" + quote(log.string()));
        ASSERT_EQ(r.status, 0) << c.options << ": " << r.err;
        std::map<int, int> per_worker;  // pid: threads
        int frames = 0;
        std::istringstream lines(read_bytes(log));
        for (int pid, threads; lines >> pid >> threads; ++frames) {
            const auto [it, first] = per_worker.emplace(pid, threads);
            EXPECT_EQ(it->second, threads) << c.options << ": a worker's count changed";
        }
        EXPECT_EQ(frames, kFrames) << c.options;
        // A worker may get no chunk at all; those that filtered frames had their share.
        EXPECT_LE(int(per_worker.size()), c.jobs) << c.options;
        int total = 0;
        for (const auto& [pid, threads] : per_worker) {
            EXPECT_GE(threads, std::max(1, c.threads / c.jobs)) << c.options;
            EXPECT_LE(threads, std::max(1, (c.threads + c.jobs - 1) / c.jobs)) << c.options;
            total += threads;
        }
        if (int(per_worker.size()) == c.jobs) {
            EXPECT_EQ(total, c.threads) << c.options;
        }
    }
}

// Environment words that preload the fault library with one fault switched on.
std::string with_fault(const std::string& fault) {
    // GCC's AddressSanitizer wants its runtime first among the libraries; this one only passes calls on.
    const char* asan = std::getenv("ASAN_OPTIONS");
    return quote(std::string("LD_PRELOAD=") + QUENLOR_FAULT_PRELOAD) + " " +
           quote(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0") + " " + fault + "=1";
}

// A thread that cannot start (its stack is not granted under a low ulimit -v) is named as the
// reason, in the program and in a worker.
TEST_F(CliJobs, AThreadThatCannotStartIsTheReason) {
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const CliResult r = run_cli(dir_, "run -q -y " + arg("in.y4m") + " -o " + arg("out.y4m") + " --jobs " + jobs, "",
                                    with_fault("QUENLOR_FAULT_THREADS"));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot start "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("thread: Resource temporarily unavailable ("), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("fewer --jobs)"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("out.y4m")));
    }
}

// A worker that ends without a message, or that says why before it ends while the parent is
// still sending, is reported by what happened to it: the message it sent, the signal by name.
TEST_F(CliJobs, AWorkersEndIsReportedByItsRealReason) {
    const std::string run = "run -q -y " + arg("in.y4m") + " -o " + arg("out.y4m") + " --jobs 3";
    const CliResult unmapped = run_cli(dir_, run, "", with_fault("QUENLOR_FAULT_WORKER_MAPS"));
    EXPECT_EQ(unmapped.status, 1);
    EXPECT_NE(unmapped.err.find("a worker process cannot map its memory: Cannot allocate memory (try fewer --jobs)"),
              std::string::npos)
        << unmapped.err;
    const CliResult killed =
        run_cli(dir_, run + " --plugin " + quote(QUENLOR_FAILING_PLUGIN), "", "QUENLOR_CHUNK_FRAMES=2 QUENLOR_FAILING_PLUGIN_KILLS=1");
    EXPECT_EQ(killed.status, 1);
    // It held frames 8 and 9, and maybe pictures of an earlier chunk not yet sent.
    EXPECT_NE(killed.err.find("the worker process for frames "), std::string::npos) << killed.err;
    EXPECT_NE(killed.err.find("8 .. 9"), std::string::npos) << killed.err;
    EXPECT_NE(killed.err.find(" was killed by SIGKILL"), std::string::npos) << killed.err;
    EXPECT_NE(killed.err.find("try fewer --jobs"), std::string::npos) << killed.err;
    EXPECT_FALSE(fs::exists(path("out.y4m")));
}

// The processes whose parent is `pid`.
// A process's stat line, or nothing once it has gone: a stream read of a vanishing /proc file
// throws, a plain read just fails.
std::string proc_stat(const fs::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = proc_stat(e.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid && state != 'Z')
            found.push_back(std::stoi(name));
    }
    return found;
}

bool alive(pid_t pid) {
    const std::string stat = proc_stat("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// quenlor reading y4m from a pipe the test holds, so that the run waits for more input while
// its workers are up.
struct WaitingRun {
    pid_t pid = -1;
    int input = -1;

    WaitingRun(const fs::path& out, const std::string& head) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[0], STDIN_FILENO);
            close(fds[0]);
            close(fds[1]);
            setenv("QUENLOR_CHUNK_FRAMES", "2", 1);
            execl(QUENLOR_CLI_PATH, "quenlor", "run", "-q", "-y", "--jobs", "3", "-", "-o", out.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        input = fds[1];
        // The stream header and a few frames: enough to start, too few to finish the first chunk.
        write_all(head);
    }
    void write_all(const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = write(input, bytes.data() + at, bytes.size() - at);
            if (n <= 0) return;
            at += std::size_t(n);
        }
    }
    // The workers, once the parent has started all three.
    std::vector<pid_t> workers() const {
        for (int i = 0; i < 200; ++i) {
            std::vector<pid_t> w = children_of(pid);
            if (w.size() == 3) return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return children_of(pid);
    }
    int wait_status() {
        if (input >= 0) close(input);
        input = -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
};

TEST_F(CliJobs, AWorkerThatDiesFailsTheRunAndLeavesNoOutput) {
    const std::string clip = read_bytes(path("in.y4m"));
    const std::size_t frame = std::size_t(kW) * kH * 3 / 2 + 6;  // FRAME header and 4:2:0 picture
    const std::size_t header = clip.find('\n') + 1;
    WaitingRun run(path("out.y4m"), clip.substr(0, header + 3 * frame));
    const std::vector<pid_t> workers = run.workers();
    ASSERT_EQ(workers.size(), 3u);
    kill(workers[1], SIGKILL);
    run.write_all(clip.substr(header + 3 * frame));
    const int status = run.wait_status();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(fs::exists(path("out.y4m")));
    for (const pid_t w : workers) EXPECT_FALSE(alive(w)) << "worker " << w;
}

TEST_F(CliJobs, NoWorkerOutlivesAStoppedRun) {
    const std::string clip = read_bytes(path("in.y4m"));
    const std::size_t frame = std::size_t(kW) * kH * 3 / 2 + 6;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        WaitingRun run(path("out.y4m"), clip.substr(0, clip.find('\n') + 1 + 3 * frame));
        const std::vector<pid_t> workers = run.workers();
        ASSERT_EQ(workers.size(), 3u);
        kill(run.pid, sig);
        run.wait_status();
        for (int i = 0; i < 100; ++i) {
            bool any = false;
            for (const pid_t w : workers) any = any || alive(w);
            if (!any) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (const pid_t w : workers) EXPECT_FALSE(alive(w)) << "worker " << w << " after signal " << sig;
        EXPECT_FALSE(fs::exists(path("out.y4m"))) << "signal " << sig;
    }
}

}  // namespace
