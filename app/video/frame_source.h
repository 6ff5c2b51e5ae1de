// What the reader's frame sources (FFmpeg containers, y4m, raw yc) have in common: the interface
// the frame cache drives them through, and the checks and texts they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filter_api.h"
#include "video/pool_share.h"
#include "video/video_io.h"

namespace quenlor::app {

// The pictures frames are kept in: width x height pixels, rows `stride` pixels apart, `rows` rows;
// what lies beyond width x height repeats the edges.
struct PictureShape {
    int width = 0, height = 0, stride = 0, rows = 0;
    std::size_t pixels() const { return static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows); }
};

// Produces the frames of an input in order, each as width x height PIXEL_YC.
// Its conversions may borrow the filter's pool (PoolShare).
class FrameSource : public PoolShare {
public:
    virtual ~FrameSource() = default;
    // Decodes frame `index`, the next one in order, into dst (rows `stride` pixels apart). False
    // at the clean end of the data; HostError naming the frame for truncated or corrupt data.
    virtual bool next(int index, PIXEL_YC* dst, int stride) = 0;
    // Goes back so that the next frame is at most `index`; returns that frame's number, or -1 when
    // the input can't go back (a pipe).
    virtual int seek_back(int index) = 0;
    // Set when the data ended in damage that next() took for the end: what happened, or "".
    virtual std::string end_notice() const { return ""; }
    // Found at open besides the conversion, for the user to read.
    virtual std::vector<std::string> open_notices() const { return {}; }
    // The time of the frame next() produced last, frame `index`, in VideoInfo's time base from
    // the start of the video; a constant rate unless the source knows better.
    virtual std::int64_t time_of(int index) const { return index; }
    // The layout of the frame next() produced last, where frames differ; else the stream's holds.
    virtual std::optional<FrameLayout> last_layout() const { return std::nullopt; }
    // Whether seek_back can go back at all.
    virtual bool seekable() const = 0;
    // Whether next() may run on another thread: it never waits for ever, or cancel() stops it.
    virtual bool decodes_ahead() const { return true; }
    // From any thread: a next() waiting for data, or any after this, throws ReadCancelled.
    virtual void cancel() {}

    // Seeking ahead by an index of every frame, where the source has one it can trust; without
    // one these answer -1 and frames are reached by decoding through.
    // The number of frames the index lists (built on first use), or -1. Without read_packets,
    // only where the container's own index lists every frame (no pass over the packets).
    virtual int indexed_frames(bool /*read_packets*/) { return -1; }
    // Frame n's time as next() would give it, from the index.
    virtual std::optional<std::int64_t> indexed_time(int) const { return std::nullopt; }
    // The key frame at or before frame `index` that decoding can start from, by number.
    virtual int key_frame_before(int) { return -1; }
    // Goes to key_frame_before(index) and returns the number of the frame next() gives next; -1
    // when the data contradicts the index, which is then no longer used, and the position is
    // lost (seek_back finds one again).
    virtual int seek_to_key(int) { return -1; }
    // Times the index was made by reading every packet (at most once).
    virtual int packet_passes() const { return 0; }
};

// source.next() into a picture of `shape`, its edges repeated into the padding.
bool next_padded(FrameSource& source, int index, PIXEL_YC* dst, const PictureShape& shape);


// The field order in force: the override, else what the stream says.
FieldOrder effective_order(FieldOrder stream, FieldOrder override_order);

// "frame 12", for messages.
std::string frame_text(int index);

// Refuses a picture size beyond the options' limit, before anything is sized from it, with a
// command that brings it down losslessly: a crop of an even number of lines from the top (which
// keeps the field order) where the picture is only a little larger, else a scale field by field
// to the input's display aspect (sar_num 0: square pixels).
void check_picture_size(const std::string& source, long long width, long long height, const InputOptions& options,
                        int sar_num = 0, int sar_den = 1);

// A frame count as a header claims it, or -1 when it claims none or more than any input holds.
int plausible_count(double claimed);

}  // namespace quenlor::app
