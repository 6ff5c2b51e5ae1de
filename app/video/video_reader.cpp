// VideoReader: the input's frames by number, through a bounded frame cache over one of three
// frame sources (FFmpeg container, y4m, raw yc), chosen from the options and the content.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/copy_count.h"
#include "video/container_source.h"
#include "video/frame_cache.h"
#include "video/video_io.h"
#include "video/y4m_source.h"
#include "video/yc_source.h"

namespace quenlor::app {

namespace {

// A FIFO, a pipe under /dev/fd or /dev/stdin, a device or a socket: what is read from it is gone,
// so it is opened once and read in order, as standard input is.
bool is_stream(const std::string& path) {
    // A failed stat gives false, so a missing path counts as an ordinary file and its error comes
    // from the source that later tries to open it.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode));
}

// Nine bytes are compared without a terminator. A file that cannot be opened or is shorter than
// nine bytes gives false, and open() then passes it to the container source.
bool starts_with_y4m_magic(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char magic[9] = {};
    const bool yes = std::fread(magic, 1, 9, f) == 9 && std::memcmp(magic, "YUV4MPEG2", 9) == 0;
    std::fclose(f);
    return yes;
}
}  // namespace

// The source opener fills info and, except for raw yc, notice. Both must be ready before the cache
// is built, since its picture size comes from info. The path is kept for messages, so "-" is
// stored here as "standard input" while the openers still get options.path.
struct VideoReader::Impl {
    std::string path;
    VideoInfo info;
    std::string notice;
    std::unique_ptr<FrameCache> cache;
};

VideoReader::VideoReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoReader::~VideoReader() = default;

// Settles the format, opens one source, fills in a missing time base and wraps the source in the
// cache that the other methods go through. Exit status 2 marks mistakes in the options.
std::unique_ptr<VideoReader> VideoReader::open(const InputOptions& options) {
    if (options.path.empty()) throw HostError("no input given", 2);
    auto impl = std::make_unique<Impl>();
    impl->path = options.path == "-" ? "standard input" : options.path;
    const bool pipe = options.path == "-" || is_stream(options.path);
    // Only a regular file is sniffed: the bytes a look at a stream takes would be lost to the reader.
    std::string format = options.format;
    // A format given in the options wins. Otherwise the short circuit matters: for a stream, pipe
    // is true and the file is never opened for the look at its first bytes. An empty result means
    // a container.
    if (format.empty()) format = pipe || starts_with_y4m_magic(options.path) ? "y4m" : "";
    std::unique_ptr<FrameSource> source;
    if (format == "yc") {
        if (options.width <= 0 || options.height <= 0)
            throw HostError("raw yc input needs its picture size: give --width and --height", 2);
        source = open_yc_source(options.path, options, &impl->info);
    } else if (format == "y4m") {
        try {
            source = open_y4m_source(options.path, options, &impl->info, &impl->notice);
        } catch (const HostError& e) {
            // The hint is added when y4m was assumed because the input is a stream. If the user
            // asked for y4m, or the file itself began with the magic, the first message already
            // fits and passes unchanged.
            if (!pipe || !options.format.empty()) throw;
            throw HostError(std::string(e.what()) + " (a pipe or device is read as y4m: make it with ffmpeg ... -f "
                                                    "yuv4mpegpipe -, or give a file)",
                            e.exit_status());
        }
    } else if (format.empty()) {
        source = open_container_source(options.path, options, &impl->info, &impl->notice);
    } else {
        throw HostError("unknown input format '" + format + "': use y4m or yc, or leave it to the file's content", 2);
    }
    // Without a time base of its own the clip counts time in frames: at 30000/1001 frames a second
    // one tick becomes 1001/30000 s, the length of one frame.
    if (impl->info.time_base_num <= 0 || impl->info.time_base_den <= 0) {
        impl->info.time_base_num = impl->info.fps_den;
        impl->info.time_base_den = impl->info.fps_num;
    }
    // At least one slot is needed to hold the frame being read. A stream gets a higher floor
    // because a frame dropped from the cache cannot be read from it a second time.
    int capacity = std::max(options.cache_frames, 1);
    if (pipe) capacity = std::max(capacity, kMinPipeCache);
    impl->cache = std::make_unique<FrameCache>(std::move(source), impl->path, impl->info.width, impl->info.height, capacity);
    return std::unique_ptr<VideoReader>(new VideoReader(std::move(impl)));
}

const VideoInfo& VideoReader::info() const { return impl_->info; }
const std::string& VideoReader::path() const { return impl_->path; }
std::string VideoReader::conversion_notice() const { return impl_->notice; }
std::string VideoReader::end_notice() const { return impl_->cache->end_notice(); }

void VideoReader::decode_ahead(int frames) { impl_->cache->decode_ahead(frames); }

void VideoReader::watch_decoding(std::function<void(int, int)> progress) {
    impl_->cache->watch_decoding(std::move(progress));
}

// The conversion notice goes in front of those the source collected while opening.
std::vector<std::string> VideoReader::notices() const {
    std::vector<std::string> all = impl_->cache->source().open_notices();
    if (!impl_->notice.empty()) all.insert(all.begin(), impl_->notice);
    return all;
}
int VideoReader::width() const { return impl_->info.width; }
int VideoReader::height() const { return impl_->info.height; }

// An estimate until the end has been met, so it may change between calls. A negative count in info
// means unknown. If info promises 100 frames but 120 have been seen, the answer is 120; once the
// end is known the exact count replaces both.
int VideoReader::frame_count() const {
    const FrameCache& cache = *impl_->cache;
    if (cache.end_known()) return cache.exact_count();
    const int expected = impl_->info.frame_count >= 0 ? impl_->info.frame_count : kUnknownFrameCount;
    return std::max(expected, cache.seen());
}

// The stride counts pixels, not bytes, because it is added to a PIXEL_YC pointer. Only the
// picture's width is written in each row, so padding in dst keeps its old contents.
void VideoReader::read_frame(int n, PIXEL_YC* dst, int stride) {
    const FrameCache::Slot* s = impl_->cache->ensure(n);
    if (s == nullptr)
        throw HostError(impl_->path + ": frame " + std::to_string(n) + " is past the end of the clip (" +
                        std::to_string(impl_->cache->exact_count()) + " frames)");
    const PictureShape& shape = impl_->cache->shape();
    const int w = shape.width, h = shape.height;
    count_copy(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // Rows are copied one by one since the two strides may differ. Widening y before the
    // multiplication keeps the offset from overflowing int on large pictures.
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * stride,
                    s->pixels.data() + static_cast<std::ptrdiff_t>(y) * shape.stride, sizeof(PIXEL_YC) * w);
}

// Hands out the cache's own pixels without a copy. Null means that the caller's stride or row
// count differs from the cache's, and the caller should use read_frame instead; this is tested
// first, so a refusal decodes nothing. The pointer leads into a slot of a bounded cache and must
// not be kept after that slot is reused.
const PIXEL_YC* VideoReader::lend_frame(int n, int stride, int rows) {
    const PictureShape& shape = impl_->cache->shape();
    if (stride != shape.stride || rows != shape.rows) return nullptr;
    const FrameCache::Slot* s = impl_->cache->ensure(n);
    if (s == nullptr)
        throw HostError(impl_->path + ": frame " + std::to_string(n) + " is past the end of the clip (" +
                        std::to_string(impl_->cache->exact_count()) + " frames)");
    return s->pixels.data();
}

int VideoReader::lend_span() const { return impl_->cache->capacity(); }

void VideoReader::set_thread_pool(ThreadPool* pool) { impl_->cache->source().set_thread_pool(pool); }

bool VideoReader::has_frame(int n) { return impl_->cache->has_frame(n); }

// A frame is fetched just for streams of mixed layout. In other streams, or when the frame has no
// layout of its own or lies past the end, the stream's field order answers for it.
FrameLayout VideoReader::frame_layout(int n) {
    const FrameCache::Slot* s = impl_->info.mixed_layout ? impl_->cache->ensure(n) : nullptr;
    if (s != nullptr && s->layout) return *s->layout;
    FrameLayout stream;
    stream.order = impl_->info.field_order;
    stream.chroma_fields = is_interlaced(stream.order);
    return stream;
}

bool VideoReader::end_known() const { return impl_->cache->end_known(); }

// Tries the cheapest answer first: a time the cache already knows, then the index, then decoding.
// The last line dereferences without a test, so it relies on ensure() having recorded the time of
// frame n.
std::int64_t VideoReader::frame_time(int n) {
    FrameCache& cache = *impl_->cache;
    if (!has_frame(n)) throw HostError(impl_->path + ": frame " + std::to_string(n) + " is past the end of the clip");
    if (const auto t = cache.known_time(n)) return *t;
    // Jumped over: the index knows it, else the frame is decoded.
    if (const auto t = cache.source().indexed_time(n)) return *t;
    if (cache.ensure(n) == nullptr) throw HostError(impl_->path + ": frame " + std::to_string(n) + " is past the end of the clip");
    return *cache.known_time(n);
}

// Returns the first frame whose time fails the predicate, or the number of frames if none does.
// The predicate must hold for a run of frames from the start and fail for the rest, or the binary
// search and the walk could disagree.
int VideoReader::first_frame_where(const std::function<bool(std::int64_t)>& before) {
    FrameSource& source = impl_->cache->source();
    // By the index, without decoding the frames before it.
    const auto search = [&before, &source](int indexed) {
        // The answer stays within lo..hi. With 8 frames and the predicate true for 0 to 4, mid
        // goes 4, 6, 5 and the result is 5. If it holds for all of them, lo ends at 8.
        int lo = 0, hi = indexed;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (before(*source.indexed_time(mid))) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    };
    // The container's own index answers at once.
    if (const int listed = source.indexed_frames(false); listed > 0) return search(listed);
    // Within the first seconds decoding is quicker than making the index from the packets.
    constexpr int kWalk = 64;
    int n = 0;
    while (n < kWalk && has_frame(n) && before(frame_time(n))) ++n;
    // Stopping before 64 means the answer or the end was found. At exactly 64 the clip may also
    // just have ended, hence the second test. If no index can be made, the loop below goes on from
    // this n.
    if (n < kWalk || !has_frame(n)) return n;
    if (const int indexed = source.indexed_frames(true); indexed > 0) return search(indexed);
    while (has_frame(n) && before(frame_time(n))) ++n;
    return n;
}

VideoReader::Stats VideoReader::stats() const { return impl_->cache->stats(); }

}  // namespace quenlor::app
