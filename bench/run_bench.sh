#!/usr/bin/env bash
# Speed and peak memory of a whole `quenlor run` on a noisy interlaced 720x480 clip, through a
# y4m file and through an FFV1/Matroska file with sound.
#
#   bench/run_bench.sh [BUILD_DIR] [SECONDS] [ARGS...]   (default: build, 10 s; ARGS go to quenlor run)
#
# Prints frames per second (frames / wall-clock time of the process, start-up included) and the
# peak resident set size reported by /usr/bin/time -v.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
shift $(( $# < 2 ? $# : 2 ))
quenlor="$build/quenlor"
[ -x "$quenlor" ] || { echo "run_bench: no $quenlor; build first (cmake --build $build)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "run_bench: needs /usr/bin/time (Debian package 'time')" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -y -f lavfi -i testsrc2=size=720x480:rate=60000/1001 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -vf "noise=alls=20:allf=t,interlace=scan=tff,setfield=tff" -pix_fmt yuv420p -t "$seconds" \
  -c:v ffv1 -field_order tt -c:a flac "$work/clip.mkv"
ffmpeg -v error -y -i "$work/clip.mkv" -map 0:v -f yuv4mpegpipe "$work/clip.y4m"
frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$work/clip.mkv")

echo "quenlor run on $frames frames of 720x480 ($(nproc) CPUs; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'))"
printf '%-28s %10s %10s %14s\n' case seconds fps "peak RSS MiB"
measure() {
  local name=$1; shift
  /usr/bin/time -v -o "$work/time.txt" "$quenlor" run "$@" -q -y
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  awk -v n="$name" -v w="$wall" -v f="$frames" -v r="$rss" 'BEGIN { printf "%-28s %10.2f %10.1f %14.1f\n", n, w, f / w, r / 1024 }'
}
measure "y4m -> y4m" "$work/clip.y4m" -o "$work/out.y4m" "$@"
measure "ffv1.mkv -> ffv1.mkv +audio" "$work/clip.mkv" -o "$work/out.mkv" "$@"
