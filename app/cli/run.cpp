#include "run.h"

#include <unistd.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string_view>

#include "core/copy_count.h"
#include "core/filter_limits.h"
#include "core/thread_pool.h"
#include "cpu_cap.h"
#include "engine/clip_filter.h"
#include "engine/clip_runner.h"
#include "output_file.h"
#include "progress.h"
#include "settings.h"
#include "video/video_io.h"

namespace quenlor::cli {

using app::HostError;
namespace fs = std::filesystem;

namespace {

void note(bool quiet, const std::string& text) {
    if (!quiet) std::fprintf(stderr, "quenlor: %s\n", text.c_str());
}

// "N" or "N/D", each a whole number 1 .. INT_MAX; false for anything else, overflow included.
bool parse_rate(const std::string& text, int& num, int& den) {
    const auto whole = [](std::string_view digits, int& out) {
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return ec == std::errc() && end == digits.data() + digits.size() && out > 0;
    };
    const std::string_view all(text);
    const auto slash = all.find('/');
    den = 1;
    return whole(all.substr(0, slash), num) && (slash == std::string_view::npos || whole(all.substr(slash + 1), den));
}

// Errors and notices of the writer name the file it writes, which is the temporary one; the
// user knows the target.
std::string for_target(std::string message, const std::string& temp, const std::string& target) {
    if (temp != "-")
        for (std::size_t at = 0; (at = message.find(temp, at)) != std::string::npos; at += target.size())
            message.replace(at, temp.size(), target);
    return message;
}

[[noreturn]] void rethrow_for_target(const HostError& e, const std::string& temp, const std::string& target) {
    throw HostError(for_target(e.what(), temp, target), e.exit_status());
}

std::string describe_input(const app::VideoInfo& v, const std::string& path) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3f", v.fps_den ? double(v.fps_num) / v.fps_den : 0.0);
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about literal + string chains.
    std::string s = "input ";
    s += path == "-" ? std::string("stdin") : "'" + path + "'";
    s += ": " + std::to_string(v.width) + "x" + std::to_string(v.height) + ", ";
    if (v.frame_count < 0) {
        s += "frame count unknown";
    } else {
        if (v.frame_count_estimated) s += '~';
        s += std::to_string(v.frame_count) + " frames";
    }
    s += std::string(", ") + rate + " fps, ";
    s += v.field_order == app::FieldOrder::kUnknown ? std::string("field order unknown (taken as progressive)")
                                                    : std::string(app::field_order_name(v.field_order));
    s += ", " + v.pixel_format;
    if (!v.codec.empty() && v.container != "y4m" && v.container != "yc") s += " (" + v.codec + " in " + v.container + ")";
    return s;
}

}  // namespace

std::string default_plugin_path() {
    const fs::path beside = program_dir() / "quenlor.auf";
#ifdef QUENLOR_INSTALL_PLUGIN
    // An installed program finds the plug-in under the installation prefix.
    const fs::path installed = program_dir().parent_path() / QUENLOR_INSTALL_PLUGIN;
    std::error_code ec;
    if (!fs::exists(beside, ec) && fs::exists(installed, ec)) return installed.string();
#endif
    return beside.string();
}

// The plug-in reads QUENLOR_CPU on its own, by the same rule; the program says what a value
// will do to the run.
std::string processor_override_warning() {
    const char* v = std::getenv(cpucap::kVariable);
    if (v == nullptr) return "";
    const cpucap::Words words = cpucap::parse(v);
    if (words.has_unknown)
        return std::string("QUENLOR_CPU=") + v + ": \"" + std::string(words.first_unknown) + "\" is not a known value (" +
               std::string(cpucap::kWordList) + ") and is ignored";
    if (words.known & cpucap::kNone)
        return std::string("QUENLOR_CPU=") + v +
               " leaves the filter without kernels: every frame comes out black; unset it to filter";
    return "";
}

// "12.5", "1:02.5", "0:01:02.5" in seconds; throws HostError (status 2) naming the option.
double parse_time(const std::string& text, const char* option) {
    double seconds = 0;
    std::size_t at = 0;
    int parts = 0;
    for (;;) {
        const std::size_t colon = text.find(':', at);
        const std::string part = text.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        double value = -1;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        const bool last = colon == std::string::npos;
        // Hours and minutes are whole; minutes and seconds after a colon are below 60.
        if (part.empty() || ec != std::errc() || end != part.data() + part.size() || !(value >= 0) ||
            (!last && value != std::floor(value)) || (parts > 0 && value >= 60) || ++parts > 3)
            throw HostError(std::string(option) + " wants a time like 12.5 (seconds), 1:02.5 or 0:01:02.5, not '" +
                                text + "'",
                            2);
        seconds = seconds * 60 + value;
        if (last) return seconds;
        at = colon + 1;
    }
}

int run_command(const RunRequest& rq, const RunHooks& hooks) {
    // Everything the command line can get wrong is checked before any file is touched.
    const auto check_size = [](const char* option, int value, int max) {
        if (value != RunRequest::kNotGiven && (value < 1 || value > max))
            throw HostError(std::string(option) + " must be 1.." + std::to_string(max) + ", not " + std::to_string(value), 2);
    };
    check_size("--width", rq.width, app::kMaxPictureWidth);
    check_size("--height", rq.height, app::kMaxTiledRows);
    const bool size_given = rq.width != RunRequest::kNotGiven || rq.height != RunRequest::kNotGiven;
    if (rq.format == "yc" && (rq.width == RunRequest::kNotGiven || rq.height == RunRequest::kNotGiven))
        throw HostError("raw yc input needs its size: give --width W --height H", 2);
    if (rq.format != "yc" && size_given)
        throw HostError("--width and --height describe raw input: give them with --format yc", 2);
    int rate_num = 0, rate_den = 1;
    if (!rq.rate.empty()) {
        if (rq.format != "yc") throw HostError("--rate describes raw input: give it with --format yc", 2);
        if (!parse_rate(rq.rate, rate_num, rate_den))
            throw HostError("--rate wants a frame rate like 30000/1001 or 25 (whole numbers 1 .. " +
                                std::to_string(INT_MAX) + "), not '" + rq.rate + "'",
                            2);
    }
    app::OutputOptions out_opts;
    for (const std::string& kv : rq.codec_opts) {
        const auto eq = kv.find('=');
        if (eq == std::string::npos || eq == 0)
            throw HostError("--codec-opt wants KEY=VALUE, got '" + kv + "'", 2);
        out_opts.codec_options.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    }
    out_opts.format = rq.output_format;
    out_opts.codec = rq.codec;
    out_opts.pixel_format = rq.pixel_format;
    out_opts.audio_codec = rq.audio_codec;
    if (rq.verbose) app::show_ffmpeg_messages(true);
    const app::CopyCounts counted_before = app::copy_counts();
    const double start = rq.start.empty() ? 0 : parse_time(rq.start, "--start");
    const double duration = rq.duration.empty() ? -1 : parse_time(rq.duration, "--duration");
    if (duration >= 0 && rq.frames > 0) throw HostError("give --frames or --duration, not both", 2);
    if (duration == 0) throw HostError("--duration must be longer than 0", 2);
    if (rq.input == "-" && isatty(STDIN_FILENO))
        throw HostError("the input is '-' but standard input is a terminal; pipe y4m into quenlor", 2);
    if (rq.output == "-" && isatty(STDOUT_FILENO))
        throw HostError("the output is '-' but standard output is a terminal; pipe it into another program", 2);

    // The plug-in and its settings: a bad name or value is a usage error found before decoding.
    const std::string plugin_path = rq.settings.plugin.empty() ? default_plugin_path() : rq.settings.plugin;
    std::unique_ptr<engine::ClipRunner> own_runner;
    if (hooks.runner == nullptr) own_runner = std::make_unique<engine::ClipRunner>(plugin_path);
    engine::ClipRunner& runner = hooks.runner != nullptr ? *hooks.runner : *own_runner;
    Settings settings(runner.record());
    if (!rq.settings.preset.empty()) settings.load_preset(find_preset(rq.settings.preset));
    for (const std::string& s : rq.settings.sets) settings.set_slider(s);
    for (const std::string& c : rq.settings.checks) settings.set_check(c);
    if (!rq.settings.save_preset.empty())
        write_file_safely(rq.settings.save_preset, settings.preset_text(), rq.input, rq.overwrite, "preset");
    runner.track() = settings.track();
    runner.check() = settings.check();
    // Workers are forked before any file is opened or thread started, each with its own copy of
    // the plug-in, not yet initialised; a caller's engine filters in the caller's process, on its
    // threads. The filter's threads: --threads in all, or one per core, shared among the workers.
    if (own_runner) {
        const int jobs = rq.jobs > 0 ? rq.jobs : app::available_cores();
        const int threads = rq.threads > 0 ? rq.threads : app::available_cores();
        if (jobs > 1)
            runner.start_workers(jobs, threads, default_stop_signals);
        else
            runner.set_threads(threads);
    }

    app::InputOptions in_opts;
    in_opts.path = rq.input;
    in_opts.format = rq.format;
    in_opts.width = std::max(rq.width, 0);
    in_opts.height = std::max(rq.height, 0);
    if (!rq.interlace.empty()) in_opts.interlace_override = app::parse_field_order(rq.interlace);
    in_opts.strict = rq.strict;
    std::unique_ptr<app::VideoReader> reader = engine::open_input(in_opts, engine::Access::kInOrder);
    const app::VideoInfo& info = reader->info();
    app::VideoInfo like = info;
    if (rate_num > 0) {
        // Raw input: the frame times are frame numbers, at the rate given.
        like.fps_num = like.time_base_den = rate_num;
        like.fps_den = like.time_base_num = rate_den;
    }
    note(rq.quiet, describe_input(like, rq.input));
    for (const std::string& n : reader->notices()) note(rq.quiet, n);
    if (const std::string tiles = engine::tiling_notice(reader->width(), reader->height()); !tiles.empty()) note(rq.quiet, tiles);
    if (info.field_order == app::FieldOrder::kUnknown && !info.mixed_layout)
        note(rq.quiet, reader->path() + " does not say whether it is interlaced (AVI captures never do): it is filtered "
                       "and written as progressive video; give --interlace tff or --interlace bff for interlaced video "
                       "(tape and DV captures are), --interlace progressive to confirm");
    // The 4:1:1 interpolation gives 4:2:2 chroma, which 4:1:1 output would throw away again.
    const auto interpolation = std::find_if(settings.checks().begin(), settings.checks().end(),
                                            [](const Control& c) { return c.alias == "interpolate-411"; });
    if (interpolation != settings.checks().end() && settings.check()[interpolation->index] != 0 && info.chroma == "411" &&
        out_opts.pixel_format.empty()) {
        out_opts.default_pixel_format = info.bit_depth > 8 ? "yuv422p10le" : "yuv422p";
        note(rq.quiet, "the 4:1:1 to 4:2:2 interpolation is on: the output is 4:2:2 (" + out_opts.default_pixel_format +
                           "); --pix-fmt " + info.pixel_format + " keeps 4:1:1");
    }

    // The part: the first frame shown at or after the start, and the frames to its end.
    const double tick = static_cast<double>(like.time_base_num) / like.time_base_den;
    const auto seconds_of = [&](int r) { return static_cast<double>(reader->frame_time(r)) * tick; };
    // By the container's index where it has one: decoding starts at the key frame before the part.
    const int first = start > 0 ? reader->first_frame_where([&](std::int64_t t) {
        return static_cast<double>(t) * tick < start - 1e-9;
    }) : 0;
    if (!reader->has_frame(first))
        // The end is known: the data decides, where an index may have listed more.
        throw HostError("--start " + rq.start + " is past the end of the input, which holds " +
                            std::to_string(reader->frame_count()) + " frames",
                        2);
    const double part_start = seconds_of(first);
    const auto in_part = [&](int r) {
        if (!reader->has_frame(r)) return false;
        if (rq.frames > 0) return r - first < rq.frames;
        return duration < 0 || seconds_of(r) < start + duration - 1e-9;
    };
    out_opts.part_start = part_start;
    // The chapters go out before the part's last frame is known: its end as the options give it.
    if (rq.frames > 0) out_opts.part_end = part_start + double(rq.frames) * like.fps_den / like.fps_num;
    else if (duration > 0) out_opts.part_end = start + duration;

    // Nothing is created before the input has proved readable.
    OutputFile output(rq.output, rq.input, rq.overwrite);
    out_opts.path = output.write_path();
    out_opts.name = rq.output;
    // A device or FIFO without an extension takes y4m, as standard output does.
    if (output.direct() && out_opts.format.empty() && !fs::path(rq.output).has_extension()) out_opts.format = "y4m";
    // The temporary file keeps the target's extension; "-" is y4m unless told otherwise.
    const bool container_input = info.container != "y4m" && info.container != "yc";
    std::unique_ptr<app::VideoWriter> writer;
    try {
        writer = app::VideoWriter::create(out_opts, like, container_input ? reader.get() : nullptr);
    } catch (const HostError& e) {
        rethrow_for_target(e, output.write_path(), rq.output);
    }
    for (const std::string& n : writer->notices()) note(rq.quiet, for_target(n, output.write_path(), rq.output));

    note(rq.quiet, "plug-in '" + plugin_path + "': " + settings.filter_name());
    note(rq.quiet, "sliders: " + settings.describe_sliders());
    note(rq.quiet, "check boxes: " + settings.describe_checks());
    note(rq.quiet, "output " + (output.to_stdout() ? std::string("stdout") : "'" + rq.output + "'"));

    if (const std::string cpu = processor_override_warning(); !cpu.empty())
        std::fprintf(stderr, "quenlor: warning: %s\n", cpu.c_str());
    int total = info.frame_count > first ? info.frame_count - first : 0;
    if (rq.frames > 0) total = total > 0 ? std::min(total, rq.frames) : rq.frames;
    if (duration > 0 && total > 0)
        total = std::min<double>(total, std::ceil(duration * like.fps_num / like.fps_den));
    Progress progress(total, info.frame_count_estimated, !rq.quiet && isatty(STDERR_FILENO));
    // Encoding runs on the engine's queue, on a thread of its own, in the order the frames are filtered.
    int written = 0;
    const auto write = [&](const PIXEL_YC* picture, int stride, std::int64_t time, const app::FrameLayout& layout) {
        try {
            writer->write_frame(picture, stride, time, &layout);
        } catch (const HostError& e) {
            rethrow_for_target(e, output.write_path(), rq.output);
        }
        note_frames_written(++written);
    };
    bool total_exact = !info.frame_count_estimated;
    auto frames_done = [&](int n) {
        if (!total_exact && reader->end_known()) {
            // The header's guess gives way to the length the data has, for the rest of the run.
            total_exact = true;
            total = reader->frame_count() - first;
            if (rq.frames > 0) total = std::min(total, rq.frames);
            if (duration > 0) total = std::min<double>(total, std::ceil(duration * like.fps_num / like.fps_den));
            progress.set_total(total, false);
        }
        progress.update(n);
        if (hooks.progress && !hooks.progress(n, total))
            throw HostError("stopped after " + std::to_string(n) + " frames; no output written", 1);
    };
    engine::ClipRunner::Part part;
    part.first = first;
    part.in_part = in_part;
    part.expected = total;
    const int done = runner.run(*reader, part, write, frames_done, writer.get());
    // Warnings are printed even with -q: the output is shorter than the input file.
    if (!reader->end_notice().empty()) std::fprintf(stderr, "quenlor: warning: %s\n", reader->end_notice().c_str());
    if (done == 0) throw HostError("the input '" + rq.input + "' holds no frames", 1);
    std::string writer_timing;
    try {
        // A part ends where the next frame starts: the copied sound with it.
        const int end = first + done;
        if (reader->has_frame(end) && end > first) writer->end_part_at(seconds_of(end));
        writer->finish();
        writer_timing = for_target(writer->timing_notice(), output.write_path(), rq.output);
        writer.reset();
    } catch (const HostError& e) {
        rethrow_for_target(e, output.write_path(), rq.output);
    }
    output.commit();
    if (!writer_timing.empty()) note(rq.quiet, writer_timing);
    note(rq.quiet, progress.finish(done));
    if (rq.verbose)
        std::fprintf(stderr, "quenlor: %s\n",
                     app::describe_copies(counted_before, done,
                                          static_cast<std::size_t>(reader->width()) * static_cast<std::size_t>(reader->height()))
                         .c_str());
    return 0;
}

}  // namespace quenlor::cli
