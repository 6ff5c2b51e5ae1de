/*
 * Pads decoded pictures, settles the field order, and vets the picture size and frame count that a
 * file claims. The functions keep no state of their own between calls. An oversized picture is
 * refused with a ready ffmpeg command, a crop or a scale, chosen by how far it exceeds the limits.
 */
#include "video/frame_source.h"

#include <algorithm>

#include "core/picture_pool.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace quenlor::app {
// An override of kUnknown leaves the stream's own order in force.
FieldOrder effective_order(FieldOrder stream, FieldOrder override_order) {
    return override_order == FieldOrder::kUnknown ? stream : override_order;
}

std::string frame_text(int index) { return "frame " + std::to_string(index); }

bool next_padded(FrameSource& source, int index, PIXEL_YC* dst, const PictureShape& shape) {
    // The source writes at the padded stride, so the edges can be filled in place without a second
    // copy.
    if (!source.next(index, dst, shape.stride)) return false;
    replicate_edges(dst, shape.stride, shape.rows, shape.width, shape.height);
    return true;
}

void check_picture_size(const std::string& source, long long width, long long height, const InputOptions& options,
                        int sar_num, int sar_den) {
    if (width <= options.max_width && height <= options.max_height) return;
    // Taller limits than 480 rows take PAL pictures too: the advice names both standards' sizes.
    const bool pal = options.max_height >= 576;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string advice;
    constexpr long long kBorder = 16;  // what a crop may take off each way: borders and blanking lines
    if (width <= options.max_width + kBorder && height <= options.max_height + kBorder) {
        const long long w = std::min<long long>(width, options.max_width), h = std::min<long long>(height, options.max_height);
        // Halving and then rounding down to even keeps the field order: 720x486 against 720x480
        // has 6 lines to spare, 6 / 2 = 3, rounded to 2, which gives crop=720:480:0:2.
        const long long x = (width - w) / 2 / 2 * 2, y = (height - h) / 2 / 2 * 2;
        advice = "Crop it losslessly, an even number of lines from the top so that the fields keep their order: ffmpeg -i IN "
                 "-vf crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(x) + ":" + std::to_string(y) +
                 " -c:v ffv1 -c:a copy SD.mkv";
    } else {
        AVRational dar{0, 1};
        // A missing or invalid sample aspect counts as square. For 1440x1080 at 4:3 the products
        // are 5760 and 3240, reduced to 16/9.
        const long long sn = sar_num > 0 && sar_den > 0 ? sar_num : 1, sd = sar_num > 0 && sar_den > 0 ? sar_den : 1;
        av_reduce(&dar.num, &dar.den, width * sn, height * sd, 1000);
        advice = "Scale it losslessly, field by field, keeping its shape: ffmpeg -i IN -vf scale=" +
                 std::to_string(options.max_width) + ":" + std::to_string(options.max_height) + ":interl=1,setdar=" +
                 std::to_string(dar.num) + "/" + std::to_string(dar.den) + " -c:v ffv1 -c:a copy SD.mkv (" +
                 (pal ? "scale=720:480 for NTSC; " : "") + "no interl=1 for progressive video)";
    }
    throw HostError(source + ": the picture is " + size + "; the filter takes at most " + std::to_string(options.max_width) +
                    "x" + std::to_string(options.max_height) + (pal ? " (720x480 for NTSC)" : "") + ". " + advice);
}

int plausible_count(double claimed) {
    // The negated test refuses NaN as well as negatives, and the upper bound comes before the
    // cast, which a huge claim would overflow. A claim of 299.7 becomes 300.
    if (!(claimed >= 0) || claimed >= VideoReader::kUnknownFrameCount) return -1;
    return static_cast<int>(claimed + 0.5);
}
}  // namespace quenlor::app
