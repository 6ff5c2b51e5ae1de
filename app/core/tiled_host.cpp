/*
 * Runs one plug-in as several separate instances, each on a band of the clip's rows, and joins the
 * rows each is to keep into one output picture. An instance has its own library copy, its own
 * PluginHost and a TileSource; the TileSources all read through one Frames cache, which reads the
 * clip. Callers see the sliders and check boxes of the first instance, and update() carries them
 * to the others, so it has to follow a change. Instances and tiles share their index, and
 * process() takes them in turn on the calling thread.
 */
#include "core/tiled_host.h"

#include "core/copy_count.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <list>
#include <stdexcept>

#include "core/host_error.h"
#include "core/plugin_file.h"

namespace quenlor::app {

namespace {

// A private copy of a plug-in file in an anonymous memory file: the loader takes a file of
// another name and inode for another library, with its own copy of every variable. The file
// stays open while the library is loaded, so that its /proc/self/fd name is never reused for
// another copy.
class PrivateCopy {
public:
    explicit PrivateCopy(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw HostError("cannot read plug-in '" + path + "' (give the plug-in file with --plugin PATH)");
        fd_ = memfd_create("quenlor-plugin-copy", MFD_CLOEXEC);
        if (fd_ < 0) throw HostError(std::string("cannot make a copy of the plug-in for a tile: ") + std::strerror(errno));
        char buffer[1 << 16];
        while (in) {
            // The last block is usually short and sets the fail flag, so gcount and not the
            // stream's state says how much to write.
            in.read(buffer, sizeof buffer);
            const char* p = buffer;
            for (std::streamsize left = in.gcount(); left > 0;) {
                // write may take less than it is offered: if 40000 of 65536 bytes go through, the
                // next turn offers the remaining 25536.
                const ssize_t written = ::write(fd_, p, static_cast<std::size_t>(left));
                if (written < 0) {
                    if (errno == EINTR) continue;
                    // The text is taken before close, which may change errno. The close is needed
                    // because the destructor does not run when a constructor throws.
                    const std::string why = std::strerror(errno);
                    ::close(fd_);
                    throw HostError("cannot make a copy of the plug-in for a tile: " + why);
                }
                p += written;
                left -= written;
            }
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~PrivateCopy() { ::close(fd_); }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace

// The last frames read from the clip, whole, so that each tile's fetch of a frame does not read
// it again. The instances fetch a window of at most 9 frames and the neighbours of its ends.
class TiledHost::Frames {
public:
    static constexpr std::size_t kKept = 12;
    explicit Frames(ClipSource& source) : source_(source) {}
    // The list runs from the latest used frame to the longest unused. The pointer returned stays
    // good until that frame is pushed out, so callers copy from it before asking for many more.
    const PIXEL_YC* frame(int n) {
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->first == n) {
                // splice relinks the node without moving the pixels.
                kept_.splice(kept_.begin(), kept_, it);
                return kept_.front().second.data();
            }
        std::vector<PIXEL_YC> picture;
        // The longest unused frame gives up its storage, so resize need not allocate while the
        // size stays the same. It leaves the list before the read: should read_frame throw, the
        // cache is one frame short but holds no wrong picture.
        if (kept_.size() == kKept) {
            picture = std::move(kept_.back().second);
            kept_.pop_back();
        }
        picture.resize(static_cast<std::size_t>(source_.width()) * source_.height());
        source_.read_frame(n, picture.data(), source_.width());
        kept_.emplace_front(n, std::move(picture));
        return kept_.front().second.data();
    }
    ClipSource& source() { return source_; }

private:
    ClipSource& source_;
    std::list<std::pair<int, std::vector<PIXEL_YC>>> kept_;
};

// The rows of one tile of the clip's frames.
class TiledHost::TileSource : public ClipSource {
public:
    TileSource(Frames& frames, const Tile& tile) : frames_(frames), tile_(tile) {}
    int width() const override { return frames_.source().width(); }
    int height() const override { return tile_.rows; }
    int frame_count() const override { return frames_.source().frame_count(); }
    void read_frame(int n, PIXEL_YC* dst, int stride) override {
        const int w = width();
        // Frames are stored without padding, so a tile at row 270 of a clip 1920 wide begins at
        // pixel 518400.
        const PIXEL_YC* src = frames_.frame(n) + static_cast<std::size_t>(tile_.offset) * w;
        count_copy(static_cast<std::size_t>(tile_.rows) * static_cast<std::size_t>(w));
        for (int y = 0; y < tile_.rows; ++y)
            std::copy_n(src + static_cast<std::size_t>(y) * w, w, dst + static_cast<std::size_t>(y) * stride);
    }

private:
    Frames& frames_;
    Tile tile_;
};

// Members go in reverse order: source, host, copy. The host's pointer to its source is dangling by
// then, which is harmless only because ~TiledHost has already run exit().
struct TiledHost::Instance {
    std::unique_ptr<PrivateCopy> copy;  // destroyed after the host has unloaded it
    std::unique_ptr<PluginHost> host;
    std::unique_ptr<TileSource> source;
};

TiledHost::TiledHost(const std::string& plugin_path, const Tiling& tiling) : tiling_(tiling) {
    try {
        check_tiling(tiling_);
    } catch (const std::invalid_argument& e) {
        throw HostError(std::string("cannot tile a picture of ") + std::to_string(tiling_.height) + " rows: " + e.what());
    }
    // Errors name the file, not the copy.
    check_plugin_file(plugin_path);
    for (std::size_t i = 0; i < tiling_.tiles.size(); ++i) {
        auto instance = std::make_unique<Instance>();
        instance->copy = std::make_unique<PrivateCopy>(plugin_path);
        try {
            instance->host = std::make_unique<PluginHost>(instance->copy->path());
        } catch (const HostError& e) {
            std::string text = e.what();
            const std::string& copy = instance->copy->path();
            // The search goes on behind the inserted path, so a plug-in path that itself contains
            // the copy's name is not replaced over and over.
            for (std::size_t at = 0; (at = text.find(copy, at)) != std::string::npos; at += plugin_path.size())
                text.replace(at, copy.size(), plugin_path);
            throw HostError(text, e.exit_status());
        }
        instances_.push_back(std::move(instance));
    }
}

// Runs func_exit in every instance while all the sources and the frame cache still exist; the
// hosts' own destructors then find nothing left to call.
TiledHost::~TiledHost() { exit(); }

// This and the next two need at least one tile, since front() of an empty vector is undefined.
const FILTER_DLL& TiledHost::record() const { return instances_.front()->host->record(); }
std::vector<int>& TiledHost::track() { return instances_.front()->host->track(); }
std::vector<int>& TiledHost::check() { return instances_.front()->host->check(); }
std::size_t TiledHost::tile_count() const { return instances_.size(); }
// An index out of range throws std::out_of_range.
PluginHost& TiledHost::tile_host(std::size_t i) { return *instances_.at(i)->host; }

void TiledHost::set_source(ClipSource* source) {
    // The tiles' rows were worked out for this height, so another height would send reads and
    // copies to the wrong rows. The width is free.
    if (source->height() != tiling_.height)
        throw HostError("the clip has " + std::to_string(source->height()) + " rows, the tiling " +
                        std::to_string(tiling_.height));
    // The old TileSources refer to the Frames replaced here; the loop below replaces each of them
    // before anything reads through it.
    frames_ = std::make_unique<Frames>(*source);
    max_w_ = padded_rows(source->width());
    output_.reset(new PIXEL_YC[static_cast<std::size_t>(max_w_) * source->height()]());
    for (std::size_t i = 0; i < instances_.size(); ++i) {
        Instance& in = *instances_[i];
        in.source = std::make_unique<TileSource>(*frames_, tiling_.tiles[i]);
        // Without a size given, the host rounds the tile up by itself: a tile 300 rows high gets
        // pictures of 304.
        in.host->set_source(in.source.get());
    }
}

void TiledHost::set_threads(int n) {
    // Each host has a pool of its own with n threads, but since the tiles are processed in turn,
    // the pools do not compete within a frame.
    for (auto& in : instances_) in->host->set_threads(n);
}

void TiledHost::init() {
    for (auto& in : instances_) in->host->init();
}

void TiledHost::update() {
    // Starts at 1 because instance 0 holds the values being copied. All copies are made before the
    // first func_update runs.
    for (std::size_t i = 1; i < instances_.size(); ++i) {
        instances_[i]->host->track() = track();
        instances_[i]->host->check() = check();
    }
    for (auto& in : instances_) in->host->update();
}

void TiledHost::save_start() {
    for (auto& in : instances_) in->host->save_start();
}

const PIXEL_YC* TiledHost::process(int n) {
    if (!frames_) throw HostError("no clip to process");
    const int w = frames_->source().width();
    for (std::size_t i = 0; i < instances_.size(); ++i) {
        PluginHost& host = *instances_[i]->host;
        const Tile& tile = tiling_.tiles[i];
        // Valid only until this host's next process(), so the rows are copied out at once.
        const PIXEL_YC* out = host.process(n);
        count_copy(static_cast<std::size_t>(tile.keep_end - tile.keep_begin) * static_cast<std::size_t>(w));
        // keep_begin and keep_end count rows of the whole clip, while the tile's picture starts at
        // its offset. With offset 256 and keep_begin 270, row 14 of the tile goes to row 270 of
        // the output. The two pictures may differ in row length, hence the two strides.
        for (int y = tile.keep_begin; y < tile.keep_end; ++y)
            std::copy_n(out + static_cast<std::size_t>(y - tile.offset) * host.max_w(), w,
                        output_.get() + static_cast<std::size_t>(y) * max_w_);
    }
    // The same buffer serves every frame, so the next process() overwrites it.
    return output_.get();
}

void TiledHost::exit() {
    // May be called more than once: a host that has already left skips func_exit.
    for (auto& in : instances_) in->host->exit();
}

}  // namespace quenlor::app
