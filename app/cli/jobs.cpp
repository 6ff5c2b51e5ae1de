#include "jobs.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace quenlor::cli {

using app::HostError;

namespace {

constexpr int kDefaultChunkFrames = 24;

// Parent to worker: filter frames first .. first + count - 1 into output area `area`; the
// shared input holds frames lo .. hi - 1, rows `width` pixels apart; the plug-in sees frame_n
// as the clip's length.
struct StartMessage {
    std::int32_t first, count, frame_n, lo, hi, width, height, area;
};
// Worker to parent: output picture `index` of the chunk is ready; index -1: the worker failed
// with exit status `status`, and `length` bytes of message follow.
struct DoneMessage {
    std::int32_t index, status, length;
};

// False when the other end is gone.
bool send_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// False at a clean end of the stream before the first byte.
bool receive_all(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = recv(fd, p + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (got == 0) return false;
            throw HostError("a worker process broke off a message");
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The frames of one chunk, as the worker's plug-in fetches them.
class ChunkSource : public app::ClipSource {
public:
    ChunkSource(const PIXEL_YC* frames, std::size_t frame_pixels) : frames_(frames), frame_pixels_(frame_pixels) {}
    void set(const StartMessage& m) { m_ = m; }
    int width() const override { return m_.width; }
    int height() const override { return m_.height; }
    int frame_count() const override { return m_.frame_n; }
    void read_frame(int n, PIXEL_YC* dst, int stride) override {
        if (n < m_.lo || n >= m_.hi)
            throw HostError("frame " + std::to_string(n) + " is outside the frames handed to the worker (" +
                            std::to_string(m_.lo) + " .. " + std::to_string(m_.hi - 1) + ")");
        const PIXEL_YC* src = frames_ + frame_pixels_ * static_cast<std::size_t>(n - m_.lo);
        for (int y = 0; y < m_.height; ++y)
            std::memcpy(dst + std::size_t(y) * stride, src + std::size_t(y) * m_.width, sizeof(PIXEL_YC) * m_.width);
    }

private:
    const PIXEL_YC* frames_;
    std::size_t frame_pixels_;
    StartMessage m_{};
};

std::string describe_end(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

}  // namespace

int available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(CPU_COUNT(&set), 1);
}

int chunk_frames() {
    if (const char* env = std::getenv("QUENLOR_CHUNK_FRAMES")) {
        const int n = std::atoi(env);
        if (n > 0) return n;
    }
    return kDefaultChunkFrames;
}

WorkerPool::WorkerPool(app::PluginHost& host, int count, int chunk_frames, int reach, int max_width, int max_height)
    : chunk_(chunk_frames), reach_(reach), frame_pixels_(std::size_t(max_width) * max_height) {
    // Per worker: the input of one chunk, and two output areas, so that a worker can filter its
    // next chunk while its last one waits to be written.
    const std::size_t frames_each = std::size_t(3 * chunk_ + 2 * reach_);
    shared_bytes_ = frames_each * frame_pixels_ * sizeof(PIXEL_YC) * std::size_t(count);
    // Pages are committed only where pictures are written.
    shared_ = mmap(nullptr, shared_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (shared_ == MAP_FAILED) {
        shared_ = nullptr;
        throw HostError(std::string("cannot map memory for the worker processes: ") + std::strerror(errno) +
                        " (try fewer --jobs)");
    }
    std::fflush(nullptr);
    workers_.resize(count);
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        Worker& w = workers_[i];
        w.input = static_cast<PIXEL_YC*>(shared_) + frames_each * frame_pixels_ * i;
        w.output = w.input + std::size_t(chunk_ + 2 * reach_) * frame_pixels_;
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
            stop(true);
            throw HostError(std::string("cannot start worker processes: ") + std::strerror(errno));
        }
        const pid_t pid = fork();
        if (pid < 0) {
            close(ends[0]);
            close(ends[1]);
            stop(true);
            throw HostError(std::string("cannot start worker processes: ") + std::strerror(errno) +
                            " (try fewer --jobs)");
        }
        if (pid == 0) {
            close(ends[0]);
            w.socket = ends[1];
            worker_main(host, i);
        }
        close(ends[1]);
        w.pid = pid;
        w.socket = ends[0];
    }
}

WorkerPool::~WorkerPool() { stop(!finished_); }

void WorkerPool::stop(bool kill_first) {
    for (Worker& w : workers_) {
        if (kill_first && w.pid > 0) kill(w.pid, SIGKILL);
        if (w.socket >= 0) close(w.socket);
        w.socket = -1;
    }
    // Reaps each worker; without the kill, closing the socket is its signal to finish.
    for (Worker& w : workers_) {
        if (w.pid <= 0) continue;
        while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        w.pid = -1;
    }
    if (shared_ != nullptr) munmap(shared_, shared_bytes_);
    shared_ = nullptr;
}

void WorkerPool::worker_main(app::PluginHost& host, std::size_t index) {
    // The worker ends with the parent, dies of the signals that stop a run, and keeps away from
    // the parent's input and output.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        if (null_fd > STDERR_FILENO) close(null_fd);
    }
    Worker& self = workers_[index];
    for (std::size_t j = 0; j < index; ++j) close(workers_[j].socket);

    int status = 0;
    try {
        ChunkSource source(self.input, frame_pixels_);
        bool started = false;
        StartMessage m{};
        while (receive_all(self.socket, &m, sizeof m)) {
            source.set(m);
            if (!started) {
                host.init();
                host.set_source(&source);
                host.update();
                started = true;
            }
            host.save_start();
            for (int i = 0; i < m.count; ++i) {
                const PIXEL_YC* picture = host.process(m.first + i);
                PIXEL_YC* out = self.output + frame_pixels_ * (std::size_t(m.area) * chunk_ + i);
                for (int y = 0; y < m.height; ++y)
                    std::memcpy(out + std::size_t(y) * m.width, picture + std::size_t(y) * host.max_w(),
                                sizeof(PIXEL_YC) * m.width);
                const DoneMessage done{i, 0, 0};
                if (!send_all(self.socket, &done, sizeof done)) _exit(1);  // the parent is gone
            }
        }
        host.exit();
    } catch (const std::exception& e) {
        status = 1;
        if (const auto* h = dynamic_cast<const HostError*>(&e)) status = h->exit_status();
        const std::string text = e.what();
        const DoneMessage failed{-1, status, static_cast<std::int32_t>(text.size())};
        if (send_all(self.socket, &failed, sizeof failed)) send_all(self.socket, text.data(), text.size());
    }
    _exit(status);
}

void WorkerPool::lost(Worker& w, int first, int count) {
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    w.pid = -1;
    throw HostError("the worker process for frames " + std::to_string(first) + " .. " +
                    std::to_string(first + count - 1) + " stopped (" + describe_end(status) + ")");
}

int WorkerPool::run(app::VideoReader& reader, int first_frame, const std::function<bool(int)>& in_part,
                    const WriteFn& write, const std::function<void(int)>& progress) {
    struct Chunk {
        std::size_t worker;
        int area;
        int first, count;
        int ready = 0, written = 0;             // frames the worker has finished, frames written
        std::vector<app::FrameLayout> layouts;  // of the chunk's frames, taken while they were cached
    };
    std::deque<Chunk> flight;  // in frame order
    // Per worker: the chunk it is filtering, and how many of its chunks are not yet written.
    std::vector<Chunk*> filtering(workers_.size(), nullptr);
    std::vector<int> unwritten(workers_.size(), 0), last_area(workers_.size(), 1);
    const int width = reader.width(), height = reader.height();
    if (std::size_t(width) * height > frame_pixels_) throw HostError("the picture is larger than the workers take");
    int next_first = first_frame, done = 0;
    bool input_left = true;

    // Hands the next chunk to worker k. Its frames are read in order, so that the reader's cache
    // still holds those before the chunk that its first windows reach.
    auto dispatch = [&](std::size_t k) {
        const int first = next_first;
        if (!input_left || !in_part(first)) {
            input_left = false;
            return;
        }
        Chunk c{k, 1 - last_area[k], first, 0, 0, 0, {}};
        const int lo = std::max(0, first - reach_);
        int hi = lo;
        auto take = [&](int d) {
            reader.read_frame(d, workers_[k].input + frame_pixels_ * std::size_t(d - lo), width);
            hi = d + 1;
        };
        while (hi < first) take(hi);
        do {
            take(first + c.count);
            c.layouts.push_back(reader.frame_layout(first + c.count));
            ++c.count;
        } while (c.count < chunk_ && in_part(first + c.count));
        while (hi < first + c.count + reach_ && reader.has_frame(hi)) take(hi);
        // Settles the clip's length for the chunk's last windows, as the one-process run does.
        reader.has_frame(first + c.count - 1 + app::VideoReader::kMaxRadius + 1);
        const StartMessage m{first, c.count, reader.frame_count(), lo, hi, width, height, c.area};
        if (!send_all(workers_[k].socket, &m, sizeof m)) lost(workers_[k], first, c.count);
        next_first = first + c.count;
        last_area[k] = c.area;
        flight.push_back(std::move(c));
        filtering[k] = &flight.back();
        ++unwritten[k];
    };
    // A worker takes the next chunk once it has finished its last and one output area is free.
    auto offer = [&](std::size_t k) {
        if (filtering[k] == nullptr && unwritten[k] < 2) dispatch(k);
    };

    for (std::size_t k = 0; k < workers_.size(); ++k) offer(k);
    std::vector<pollfd> fds;
    std::vector<std::size_t> fd_worker;
    while (!flight.empty()) {
        // Writes what is ready, in order.
        Chunk& front = flight.front();
        if (front.written < front.ready) {
            const Worker& w = workers_[front.worker];
            const int i = front.written++;
            write(w.output + frame_pixels_ * (std::size_t(front.area) * chunk_ + i), width, front.first + i,
                  front.layouts[std::size_t(i)]);
            progress(++done);
            if (front.written == front.count) {
                const std::size_t k = front.worker;
                flight.pop_front();
                --unwritten[k];
                offer(k);
            }
            continue;
        }
        // Waits for the workers that are filtering.
        fds.clear();
        fd_worker.clear();
        for (std::size_t k = 0; k < workers_.size(); ++k)
            if (filtering[k] != nullptr) {
                fds.push_back({workers_[k].socket, POLLIN, 0});
                fd_worker.push_back(k);
            }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw HostError(std::string("waiting for the worker processes failed: ") + std::strerror(errno));
        }
        for (std::size_t f = 0; f < fds.size(); ++f) {
            if (fds[f].revents == 0) continue;
            const std::size_t k = fd_worker[f];
            Chunk& c = *filtering[k];
            DoneMessage m{};
            if (!receive_all(workers_[k].socket, &m, sizeof m)) lost(workers_[k], c.first, c.count);
            if (m.index < 0) {
                std::string text(static_cast<std::size_t>(std::max(m.length, 0)), '\0');
                receive_all(workers_[k].socket, text.data(), text.size());
                throw HostError(text, m.status);
            }
            if (m.index != c.ready) throw HostError("a worker process answered out of turn");
            if (++c.ready == c.count) {
                filtering[k] = nullptr;
                offer(k);
            }
        }
    }
    finished_ = true;
    return done;
}

}  // namespace quenlor::cli
