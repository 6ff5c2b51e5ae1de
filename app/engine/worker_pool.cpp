#include "engine/worker_pool.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "core/copy_count.h"
#include "core/filter_limits.h"
#include "engine/clip_filter.h"

namespace quenlor::engine {

using app::HostError;

namespace {

// The largest chunk the pool chooses: its frames beyond both ends are read and analysed twice,
// and a worker holds two chunks.
constexpr int kDefaultChunkFrames = 24;
// Slots of the shared rings: input slots (for all workers, since the parent fills one chunk at a
// time) enough for the parent to read on while a worker's thread waits for a core to copy the
// last frames out, under load; output slots per worker.
constexpr int kInputSlots = 8, kOutputSlots = 2;

// Parent to worker:
//   kFrame:      input slot `slot` holds a width x height picture for `position` of `area`,
//                whose chunks take `count` positions
//   kStart:      filter frames first .. first + count - 1 from `area`, where frame d (lo <= d < hi)
//                is at position d - first + reach; the plug-in sees frame_n as the clip's length
//   kOutputFree: the parent has written output slot `slot`
// Worker to parent:
//   kInputFree:  input slot `slot` is free again
//   kOutput:     output slot `slot` holds picture `index` of the worker's oldest unannounced chunk
//   kFailed:     the worker failed with exit status `status`; `length` bytes of message follow
enum Kind : std::int32_t { kFrame, kStart, kOutputFree, kInputFree, kOutput, kFailed };
struct Message {
    std::int32_t kind = 0, slot = 0, area = 0, position = 0, index = 0;
    std::int32_t first = 0, count = 0, frame_n = 0, lo = 0, hi = 0, width = 0, height = 0;
    std::int32_t status = 0, length = 0;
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

// The worker's end of the link: its memory for two chunks, and the thread that copies arriving
// frames out of the input ring and filtered pictures into the output ring while the plug-in
// works. Only that thread talks on the socket.
class WorkerLink {
public:
    WorkerLink(int socket, PIXEL_YC* input, PIXEL_YC* output, std::size_t frame_pixels, int area_frames)
        : socket_(socket), input_(input), output_(output), frame_pixels_(frame_pixels) {
        area_bytes_ = frame_pixels * std::size_t(area_frames) * sizeof(PIXEL_YC);
        // Pages are committed where pictures are written.
        for (void*& a : areas_) {
            a = mmap(nullptr, area_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (a == MAP_FAILED)
                throw HostError(std::string("a worker process cannot map its memory: ") + std::strerror(errno) +
                                " (try fewer --jobs)");
        }
        wake_ = eventfd(0, EFD_CLOEXEC);
        if (wake_ < 0) throw HostError(std::string("a worker process cannot start: ") + std::strerror(errno));
        for (int s = 0; s < kOutputSlots; ++s) free_output_.push_back(s);
        try {
            thread_ = std::thread([this] { serve(); });
        } catch (const std::system_error& e) {
            throw HostError("a worker process cannot start its thread: " + e.code().message() + " (try fewer --jobs)");
        }
    }
    ~WorkerLink() {
        if (thread_.joinable()) thread_.join();
        for (void* a : areas_)
            if (a != MAP_FAILED) munmap(a, area_bytes_);
    }

    PIXEL_YC* area(int a) const { return static_cast<PIXEL_YC*>(areas_[a & 1]); }
    std::size_t frame_pixels() const { return frame_pixels_; }

    // Waits for a chunk whose frames have all come; false once the parent has closed the link.
    // Meanwhile commits the memory of the positions the chunks will fill, so that fresh pages
    // do not slow the copies of arriving frames (and the parent, who waits for their slots).
    bool next_chunk(Message* m) {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !chunks_.empty() || closed_ || committed_ < to_commit_; });
            if (!chunks_.empty()) break;
            if (closed_) return false;
            // Area 0 from its last position down (its frames come in from the first up), then area 1.
            const int k = committed_++, positions = to_commit_ / 2;
            PIXEL_YC* at = k < positions ? area(0) + frame_pixels_ * std::size_t(positions - 1 - k)
                                         : area(1) + frame_pixels_ * std::size_t(k - positions);
            const std::size_t bytes = picture_pixels_ * sizeof(PIXEL_YC);
            lock.unlock();
#ifdef MADV_POPULATE_WRITE
            // From the page the picture starts in (a failure just leaves the pages to come later).
            static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
            const auto start = reinterpret_cast<std::uintptr_t>(at) & ~(page - 1);
            madvise(reinterpret_cast<void*>(start), reinterpret_cast<std::uintptr_t>(at) + bytes - start,
                    MADV_POPULATE_WRITE);
#else
            (void)at;
            (void)bytes;
#endif
            lock.lock();
        }
        *m = chunks_.front();
        chunks_.pop_front();
        return true;
    }
    // Picture `index` of the chunk in `area` (at that position, `pixels` long) is filtered.
    void output_ready(int area, int index, std::size_t pixels) {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back({area, index, pixels});
        }
        poke();
    }
    // Reported to the parent in place of the pictures not yet sent.
    void fail(int status, std::string text) {
        {
            std::lock_guard lock(mutex_);
            failed_ = true;
            status_ = status;
            failure_ = std::move(text);
        }
        poke();
    }
    // Returns once the parent has closed the link.
    void wait_for_end() {
        if (thread_.joinable()) thread_.join();
    }

private:
    struct Pending {
        int area, index;
        std::size_t pixels;
    };

    void poke() {
        const std::uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {
        }
    }
    void send_or_end(const Message& m) {
        if (!send_all(socket_, &m, sizeof m)) _exit(1);  // the parent is gone
    }

    // Reports a failure at once (the parent then stops the run), else moves filtered pictures
    // into free output slots.
    void send_ready() {
        std::unique_lock lock(mutex_);
        if (failed_) {
            if (failure_sent_) return;
            failure_sent_ = true;
            Message m;
            m.kind = kFailed;
            m.status = status_;
            m.length = static_cast<std::int32_t>(failure_.size());
            send_or_end(m);
            if (!send_all(socket_, failure_.data(), failure_.size())) _exit(1);
            return;
        }
        while (!pending_.empty() && !free_output_.empty()) {
            const Pending p = pending_.front();
            const int slot = free_output_.back();
            pending_.pop_front();
            free_output_.pop_back();
            lock.unlock();
            app::count_copy(p.pixels);
            std::memcpy(output_ + frame_pixels_ * std::size_t(slot), area(p.area) + frame_pixels_ * std::size_t(p.index),
                        p.pixels * sizeof(PIXEL_YC));
            Message m;
            m.kind = kOutput;
            m.slot = slot;
            m.index = p.index;
            send_or_end(m);
            lock.lock();
        }
    }

    void serve() {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        try {
            for (;;) {
                send_ready();
                if (poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                if (fds[1].revents != 0) {
                    std::uint64_t n = 0;
                    if (read(wake_, &n, sizeof n) < 0) {
                    }
                }
                if (fds[0].revents == 0) continue;
                Message m;
                if (!receive_all(socket_, &m, sizeof m)) break;
                if (m.kind == kFrame) {
                    if (to_commit_ == 0) {
                        std::lock_guard lock(mutex_);
                        picture_pixels_ = std::size_t(m.width) * std::size_t(m.height);
                        to_commit_ = 2 * m.count;
                        changed_.notify_all();
                    }
                    app::count_copy(std::size_t(m.width) * std::size_t(m.height));
                    std::memcpy(area(m.area) + frame_pixels_ * std::size_t(m.position),
                                input_ + frame_pixels_ * std::size_t(m.slot),
                                std::size_t(m.width) * std::size_t(m.height) * sizeof(PIXEL_YC));
                    Message free;
                    free.kind = kInputFree;
                    free.slot = m.slot;
                    send_or_end(free);
                } else {
                    std::lock_guard lock(mutex_);
                    if (m.kind == kStart) chunks_.push_back(m);
                    if (m.kind == kOutputFree) free_output_.push_back(m.slot);
                    changed_.notify_all();
                }
            }
        } catch (const std::exception&) {
            // A broken message: the parent is going.
        }
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    int socket_, wake_ = -1;
    PIXEL_YC* input_;
    PIXEL_YC* output_;
    std::size_t frame_pixels_, area_bytes_ = 0;
    void* areas_[2] = {MAP_FAILED, MAP_FAILED};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Message> chunks_;      // started, for the plug-in's thread
    std::deque<Pending> pending_;     // filtered, not yet in an output slot
    std::vector<int> free_output_;
    bool closed_ = false, failed_ = false, failure_sent_ = false;
    int status_ = 0;
    // Positions of both areas to commit (known from the first frame), and those done so far.
    int to_commit_ = 0, committed_ = 0;
    std::size_t picture_pixels_ = 0;
    std::string failure_;
    std::thread thread_;
};

// The frames of one chunk, as the worker's plug-in fetches them. Filtered pictures take the
// places of frames no later window reaches, so those must not be asked for again.
class ChunkSource : public app::ClipSource {
public:
    explicit ChunkSource(std::size_t frame_pixels) : frame_pixels_(frame_pixels) {}
    void set(const Message& m, const PIXEL_YC* frames, int reach) {
        m_ = m;
        frames_ = frames;
        reach_ = reach;
        passed_ = 0;
    }
    // The first `n` positions now hold filtered pictures.
    void passed(int n) { passed_ = n; }
    int width() const override { return m_.width; }
    int height() const override { return m_.height; }
    int frame_count() const override { return m_.frame_n; }
    void read_frame(int n, PIXEL_YC* dst, int stride) override {
        const int position = n - m_.first + reach_;
        if (n < m_.lo || n >= m_.hi || position < passed_)
            throw HostError("frame " + std::to_string(n) + " is outside the frames the worker holds (" +
                            std::to_string(std::max(m_.lo, m_.first - reach_ + passed_)) + " .. " +
                            std::to_string(m_.hi - 1) + ")");
        const PIXEL_YC* src = frames_ + frame_pixels_ * static_cast<std::size_t>(position);
        app::count_copy(std::size_t(m_.width) * std::size_t(m_.height));
        for (int y = 0; y < m_.height; ++y)
            std::memcpy(dst + std::size_t(y) * stride, src + std::size_t(y) * m_.width, sizeof(PIXEL_YC) * m_.width);
    }

private:
    std::size_t frame_pixels_;
    const PIXEL_YC* frames_ = nullptr;
    int reach_ = 0, passed_ = 0;
    Message m_{};
};

// How a worker that said nothing ended.
std::string describe_end(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* abbrev = sigabbrev_np(sig);
        std::string what = "was killed by " + (abbrev ? "SIG" + std::string(abbrev) : "signal " + std::to_string(sig));
        // The kernel's out-of-memory killer sends SIGKILL.
        if (sig == SIGKILL) return what + " (the system may have run out of memory: try fewer --jobs)";
        const char* text = sigdescr_np(sig);
        return text ? what + " (" + text + ")" : what;
    }
    if (WIFEXITED(status)) return "stopped with exit status " + std::to_string(WEXITSTATUS(status)) + " and no message";
    return "stopped";
}

}  // namespace

int thread_share(int threads, int workers, int index) {
    workers = std::max(workers, 1);
    return std::max(1, threads / workers + (index < threads % workers ? 1 : 0));
}

int chunk_frames() {
    if (const char* env = std::getenv("QUENLOR_CHUNK_FRAMES")) {
        const int n = std::atoi(env);
        if (n > 0) return n;
    }
    return 0;
}

struct WorkerPool::Chunk {
    std::size_t worker = 0;
    int area = 0, first = 0, count = 0;
    int announced = 0, written = 0;         // pictures in an output slot so far, pictures written
    std::vector<int> slot_of;               // output slot of each picture, -1 until announced
    std::vector<app::FrameLayout> layouts;  // of the chunk's frames, taken while they were cached
};

WorkerPool::WorkerPool(app::PluginHost& host, const std::string& plugin_path, int count, int threads, int chunk_frames,
                       int reach, int max_width, int max_height, void (*in_worker)())
    : plugin_path_(plugin_path),
      in_worker_(in_worker),
      threads_(threads),
      chunk_(chunk_frames > 0 ? chunk_frames : kDefaultChunkFrames),
      reach_(reach),
      chunk_chosen_(chunk_frames > 0),
      frame_pixels_(std::size_t(max_width) * max_height) {
    shared_bytes_ = (kInputSlots + kOutputSlots * std::size_t(count)) * frame_pixels_ * sizeof(PIXEL_YC);
    shared_ = mmap(nullptr, shared_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (shared_ == MAP_FAILED) {
        shared_ = nullptr;
        throw HostError(std::string("cannot map memory for the worker processes: ") + std::strerror(errno) +
                        " (try fewer --jobs)");
    }
    input_ = static_cast<PIXEL_YC*>(shared_);
    std::fflush(nullptr);
    workers_.resize(count);
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        Worker& w = workers_[i];
        w.output = input_ + (kInputSlots + kOutputSlots * i) * frame_pixels_;
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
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
    if (in_worker_ != nullptr) in_worker_();
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        if (null_fd > STDERR_FILENO) close(null_fd);
    }
    Worker& self = workers_[index];
    for (std::size_t j = 0; j < index; ++j) close(workers_[j].socket);

    int status = 0;
    std::optional<WorkerLink> link;
    try {
        link.emplace(self.socket, input_, self.output, frame_pixels_, chunk_ + 2 * reach_);
        ChunkSource source(frame_pixels_);
        ClipFilter filter(host, plugin_path_, true);
        bool started = false;
        Message m;
        while (link->next_chunk(&m)) {
            PIXEL_YC* area = link->area(m.area);
            source.set(m, area, reach_);
            if (!started) {
                host.set_threads(thread_share(threads_, static_cast<int>(workers_.size()), static_cast<int>(index)));
                filter.start(&source);
                started = true;
            }
            filter.save_start();
            const std::size_t pixels = std::size_t(m.width) * m.height;
            for (int i = 0; i < m.count; ++i) {
                const PIXEL_YC* picture = filter.process(m.first + i);
                // In the place of frame first + i - reach, which no later window reaches.
                PIXEL_YC* out = area + frame_pixels_ * std::size_t(i);
                app::count_copy(pixels);
                for (int y = 0; y < m.height; ++y)
                    std::memcpy(out + std::size_t(y) * m.width, picture + std::size_t(y) * filter.max_w(),
                                sizeof(PIXEL_YC) * m.width);
                source.passed(i + 1);
                link->output_ready(m.area, i, pixels);
            }
        }
        filter.finish();
    } catch (const std::exception& e) {
        status = 1;
        std::string text = e.what();
        if (const auto* h = dynamic_cast<const HostError*>(&e)) status = h->exit_status();
        else if (dynamic_cast<const std::bad_alloc*>(&e)) text = "a worker process ran out of memory (try fewer --jobs)";
        else text = "a worker process failed: " + text;
        if (link) {
            link->fail(status, text);
        } else {
            Message failed;
            failed.kind = kFailed;
            failed.status = status;
            failed.length = static_cast<std::int32_t>(text.size());
            if (send_all(self.socket, &failed, sizeof failed)) send_all(self.socket, text.data(), text.size());
        }
    }
    // The parent reads the failure when it comes to it; the link stays up until it closes.
    if (link) link->wait_for_end();
    _exit(status);
}

void WorkerPool::lost(Worker& w) {
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    w.pid = -1;
    // What the worker sent before it ended is read first: a failure it reported is the reason,
    // and the pictures it announced tell which chunk it was on.
    std::optional<HostError> said;
    if (fcntl(w.socket, F_SETFL, fcntl(w.socket, F_GETFL) | O_NONBLOCK) == 0) {
        try {
            Message m;
            while (!said && receive_all(w.socket, &m, sizeof m)) {
                if (m.kind == kFailed) {
                    std::string text(static_cast<std::size_t>(std::max(m.length, 0)), '\0');
                    if (receive_all(w.socket, text.data(), text.size())) said.emplace(text, m.status);
                } else if (m.kind == kOutput && !w.chunks.empty() && ++w.chunks.front()->announced == w.chunks.front()->count) {
                    w.chunks.pop_front();
                }
            }
        } catch (const HostError&) {
            // A message cut off: nothing more to learn.
        }
    }
    if (said) throw *said;
    // The frames of the chunks it held, not all of whose pictures had come.
    std::string frames;
    for (const Chunk* c : w.chunks) {
        frames += frames.empty() ? " for frames " : " and ";
        frames += std::to_string(c->first);
        if (c->count > 1) frames += " .. " + std::to_string(c->first + c->count - 1);
    }
    throw HostError("the worker process" + frames + " " + describe_end(status));
}

void WorkerPool::take_messages(bool wait) {
    std::vector<pollfd> fds;
    fds.reserve(workers_.size());
    for (const Worker& w : workers_) fds.push_back({w.socket, POLLIN, 0});
    if (poll(fds.data(), fds.size(), wait ? -1 : 0) < 0) {
        if (errno == EINTR) return;
        throw HostError(std::string("waiting for the worker processes failed: ") + std::strerror(errno));
    }
    for (std::size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].revents == 0) continue;
        Worker& w = workers_[k];
        Message m;
        if (!receive_all(w.socket, &m, sizeof m)) lost(w);
        if (m.kind == kInputFree) {
            free_input_.push_back(m.slot);
        } else if (m.kind == kOutput) {
            if (w.chunks.empty() || m.index != w.chunks.front()->announced)
                throw HostError("a worker process answered out of turn");
            Chunk& c = *w.chunks.front();
            c.slot_of[std::size_t(m.index)] = m.slot;
            if (++c.announced == c.count) w.chunks.pop_front();
        } else if (m.kind == kFailed) {
            std::string text(static_cast<std::size_t>(std::max(m.length, 0)), '\0');
            receive_all(w.socket, text.data(), text.size());
            throw HostError(text, m.status);
        } else {
            throw HostError("a worker process sent a message it should not");
        }
    }
}

int WorkerPool::run(app::VideoReader& reader, int first_frame, int expected, const std::function<bool(int)>& in_part,
                    const WriteFn& write, const std::function<void(int)>& progress) {
    // As many chunks for every worker, so that none is left filtering alone at the end.
    int chunk = chunk_;
    if (!chunk_chosen_ && expected > 0) {
        const int n = static_cast<int>(workers_.size());
        const int rounds = (expected + n * chunk_ - 1) / (n * chunk_);
        chunk = (expected + n * rounds - 1) / (n * rounds);
    }
    std::deque<Chunk> flight;  // in frame order
    const int width = reader.width(), height = reader.height();
    if (std::size_t(width) * height > frame_pixels_) throw HostError("the picture is larger than the workers take");
    free_input_.clear();
    for (int s = 0; s < kInputSlots; ++s) free_input_.push_back(s);
    for (Worker& w : workers_) w.chunks.clear();
    int next_first = first_frame, done = 0;
    bool input_left = true;
    auto send_to = [&](Worker& w, const Message& m) {
        if (!send_all(w.socket, &m, sizeof m)) lost(w);
    };

    // Writes what is ready, in order, and gives its output slots back.
    auto write_ready = [&] {
        while (!flight.empty()) {
            Chunk& c = flight.front();
            const int slot = c.slot_of[std::size_t(c.written)];
            if (slot < 0) return;
            Worker& w = workers_[c.worker];
            const int i = c.written++;
            write(w.output + frame_pixels_ * std::size_t(slot), width, c.first + i, c.layouts[std::size_t(i)]);
            Message m;
            m.kind = kOutputFree;
            m.slot = slot;
            send_to(w, m);
            progress(++done);
            if (c.written == c.count) flight.pop_front();
        }
    };

    // Hands the next chunk to worker k. Its frames are read in order, so that the reader's cache
    // still holds those before the chunk that its first windows reach.
    auto dispatch = [&](std::size_t k) {
        Worker& w = workers_[k];
        Chunk c;
        c.worker = k;
        c.area = w.next_area;
        c.first = next_first;
        if (!in_part(c.first)) {
            input_left = false;
            return;
        }
        const int lo = std::max(0, c.first - reach_);
        int hi = lo;
        auto take = [&](int d) {
            while (free_input_.empty()) {
                write_ready();
                take_messages(true);
            }
            const int slot = free_input_.back();
            free_input_.pop_back();
            reader.read_frame(d, input_ + frame_pixels_ * std::size_t(slot), width);
            Message m;
            m.kind = kFrame;
            m.slot = slot;
            m.area = c.area;
            m.position = d - c.first + reach_;
            m.width = width;
            m.height = height;
            m.count = chunk + 2 * reach_;  // positions an area of this run uses
            send_to(w, m);
            hi = d + 1;
            // Keeps the pictures flowing out while the chunk goes in.
            take_messages(false);
            write_ready();
        };
        while (hi < c.first) take(hi);
        do {
            take(c.first + c.count);
            c.layouts.push_back(reader.frame_layout(c.first + c.count));
            ++c.count;
        } while (c.count < chunk && in_part(c.first + c.count));
        while (hi < c.first + c.count + reach_ && reader.has_frame(hi)) take(hi);
        // Settles the clip's length for the chunk's last windows, as the one-process run does.
        reader.has_frame(c.first + c.count - 1 + app::kWindowReach);
        c.slot_of.assign(std::size_t(c.count), -1);
        Message m;
        m.kind = kStart;
        m.area = c.area;
        m.first = c.first;
        m.count = c.count;
        m.frame_n = reader.frame_count();
        m.lo = lo;
        m.hi = hi;
        m.width = width;
        m.height = height;
        next_first = c.first + c.count;
        w.next_area ^= 1;
        flight.push_back(std::move(c));
        w.chunks.push_back(&flight.back());
        send_to(w, m);
    };

    for (;;) {
        write_ready();
        // The next chunk goes to a worker with a free memory area: the one with fewer chunks,
        // or whose oldest chunk is oldest.
        if (input_left) {
            std::size_t best = workers_.size();
            for (std::size_t k = 0; k < workers_.size(); ++k) {
                const auto& mine = workers_[k].chunks;
                if (mine.size() >= 2) continue;
                if (best == workers_.size()) {
                    best = k;
                    continue;
                }
                const auto& theirs = workers_[best].chunks;
                if (mine.size() < theirs.size() ||
                    (mine.size() == theirs.size() && !mine.empty() && mine.front()->first < theirs.front()->first))
                    best = k;
            }
            if (best < workers_.size()) {
                dispatch(best);
                continue;
            }
        }
        if (flight.empty()) break;
        take_messages(true);
    }
    finished_ = true;
    return done;
}

}  // namespace quenlor::engine
