#!/usr/bin/env bash
# Speed and peak memory of whole `quenlor run`s on a noisy interlaced clip (720x480, or SIZE): through y4m
# files, through FFV1/Matroska files with sound (as FFmpeg writes FFV1 by default: one slice, and
# as quenlor writes it: four slices with checksums), and from y4m to FFV1.
#
#   bench/run_bench.sh [BUILD_DIR] [SECONDS] [ARGS...]   (default: build, 10 s; ARGS go to quenlor run)
#
# Settings through the environment:
#   ROUNDS=1          runs of each case, interleaved; the median is printed, with the range
#   CORES=            taskset core list for every run (e.g. 3-5), default: not pinned
#   PLUGIN=filter     "passthrough": the pass-through plug-in of each build (reading, conversion,
#                     host copies and writing only); a file: that plug-in for every build
#   JOBS=1            quenlor run --jobs (1: the single-process path; "all": every core)
#   CASES="1 2 3 4"   the cases to run, by number in the order printed
#   OTHER=DIR         a second build folder (a copy of an earlier one, say), run interleaved with
#                     the first on the same clips
#   SIZE=720x480      the clip's size; 720x576 makes a PAL clip (25 frames a second), which quenlor
#                     filters in tiles
#
# Prints frames per second (frames / wall-clock time of the process, start-up included) and the
# peak resident set size reported by /usr/bin/time -v.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
shift $(( $# < 2 ? $# : 2 ))
rounds=${ROUNDS:-1}
builds=("$build")
[ -n "${OTHER:-}" ] && builds+=("$OTHER")
for b in "${builds[@]}"; do
  [ -x "$b/quenlor" ] || { echo "run_bench: no $b/quenlor; build first (cmake --build $b)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "run_bench: needs /usr/bin/time (Debian package 'time')" >&2; exit 2; }
pin=()
jobs=()
[ "${JOBS:-1}" != all ] && jobs=(--jobs "${JOBS:-1}")
[ -n "${CORES:-}" ] && pin=(taskset -c "$CORES")
plugin_of() {
  if [ -f "${PLUGIN:-}" ]; then
    echo "$PLUGIN"
  elif [ "${PLUGIN:-filter}" = passthrough ]; then
    if [ -f "$1/bench/quenlor_passthrough.auf" ]; then echo "$1/bench/quenlor_passthrough.auf"; else echo "$1/quenlor_passthrough.auf"; fi
  else
    echo "$1/quenlor.auf"
  fi
}

size=${SIZE:-720x480}
rate=60000/1001
[ "${size#*x}" -gt 480 ] && rate=50
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=$rate" \
  -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -vf "noise=alls=20:allf=t,interlace=scan=tff,setfield=tff" -pix_fmt yuv420p -t "$seconds" \
  -c:v ffv1 -field_order tt -c:a flac "$work/clip.mkv"
ffmpeg -nostdin -v error -y -i "$work/clip.mkv" -map 0 -c:a copy -c:v ffv1 -level 3 -slices 4 -slicecrc 1 -g 1 \
  -field_order tt "$work/sliced.mkv"
ffmpeg -nostdin -v error -y -i "$work/clip.mkv" -map 0:v -f yuv4mpegpipe "$work/clip.y4m"
frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$work/clip.mkv")

echo "quenlor run on $frames frames of $size ($(nproc) CPUs; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'))"
echo "plug-in: ${PLUGIN:-filter}; cores: ${CORES:-any}; jobs: ${JOBS:-1}; rounds: $rounds; args: $*"
cases=("y4m -> y4m" "ffv1 1 slice -> ffv1 +audio" "ffv1 4 slices -> ffv1 +audio" "y4m -> ffv1")
inputs=("$work/clip.y4m" "$work/clip.mkv" "$work/sliced.mkv" "$work/clip.y4m")
outputs=("$work/out.y4m" "$work/out.mkv" "$work/out.mkv" "$work/out.mkv")
read -r -a chosen <<< "${CASES:-1 2 3 4}"
declare -A walls rss
for ((r = 0; r < rounds; ++r)); do
  for n in "${chosen[@]}"; do
    c=$((n - 1))
    for b in "${builds[@]}"; do
      "${pin[@]}" /usr/bin/time -v -o "$work/time.txt" "$b/quenlor" run -q -y "${jobs[@]}" --plugin "$(plugin_of "$b")" \
        "${inputs[$c]}" -o "${outputs[$c]}" "$@"
      walls[$b,$c]+="$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' "$work/time.txt") "
      rss[$b,$c]+="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt") "
    done
  done
done
printf '%-30s %-24s %9s %9s %16s %13s\n' case build seconds fps "fps range" "peak RSS MiB"
for n in "${chosen[@]}"; do
  c=$((n - 1))
  for b in "${builds[@]}"; do
    echo "${walls[$b,$c]}" | tr ' ' '\n' | grep . | sort -g | awk -v n="${cases[$c]}" -v b="$b" -v f="$frames" \
      -v r="$(echo "${rss[$b,$c]}" | tr ' ' '\n' | grep . | sort -g | tail -1)" '
      { w[NR] = $1 } END {
        m = NR % 2 ? w[(NR + 1) / 2] : (w[NR / 2] + w[NR / 2 + 1]) / 2
        printf "%-30s %-24s %9.2f %9.1f %7.1f..%-7.1f %13.1f\n", n, b, m, f / m, f / w[NR], f / w[1], r / 1024 }'
  done
done
