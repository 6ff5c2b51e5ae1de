#!/usr/bin/env bash
# Quenlor side by side with FFmpeg's denoisers on one generated noisy 720x480 interlaced clip,
# y4m in and out, in one invocation:
#
#   bench/compare.sh            (builds into ./build first when needed)
#
# Settings through the environment:
#   BUILD=build      build folder (configured and built when quenlor is missing or stale)
#   FRAMES=120       length of the clip
#   SLOW_FRAMES=24   frames given to the slow peers (nlmeans, bm3d)
#   ROUNDS=5         interleaved rounds; the median of each case is used
#   CORE=N           the core the single-core cases are pinned to (default: the last one)
#   JOBS="2 4 8 all" worker counts for quenlor run --jobs (when the program has the option)
#   JOBS_FRAMES=480  length of the clip for the --jobs cases (enough chunks for every worker)
#
# Every case runs once per round, the rounds interleaved so that a change in the machine's
# load hits all cases alike. Filter-only time is a case's median time minus the median of its
# baseline: FFmpeg copying the clip y4m to y4m for the peers (same frames, one thread), and
# quenlor with a pass-through plug-in for quenlor (same decoding, conversion, host copies and
# writing). That cancels start-up, reading and writing. The --jobs cases run on a longer clip,
# pinned to the first N cores, against the one-core pass-through on that clip; their ratio
# column compares with --jobs 1 on the same clip. With GNU time (/usr/bin/time, Debian package
# time) each case's peak memory is shown too: the largest resident size of any one process of
# the run (the parent or one worker), the highest over the rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
frames=${FRAMES:-120}
slow_frames=${SLOW_FRAMES:-24}
rounds=${ROUNDS:-5}
ncpu=$(nproc)
core=${CORE:-$((ncpu - 1))}
jobs_list=${JOBS:-"2 4 8 all"}
jobs_frames=${JOBS_FRAMES:-480}

for tool in ffmpeg taskset; do
  command -v "$tool" >/dev/null || { echo "compare: needs $tool (Debian packages ffmpeg, util-linux)" >&2; exit 2; }
done
if [ ! -x "$build/quenlor" ] || [ ! -f "$build/bench/quenlor_passthrough.auf" ] || [ -n "$(find app plugin sdk bench -newer "$build/quenlor" -type f -print -quit)" ]; then
  [ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target quenlor quenlor_plugin quenlor_passthrough >/dev/null
fi
quenlor=$(realpath "$build/quenlor")
passthrough=$(realpath "$build/bench/quenlor_passthrough.auf")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x480:rate=30000/1001 \
  -vf "noise=alls=20:allf=t,interlace=scan=tff,setfield=tff" -pix_fmt yuv420p -frames:v "$frames" \
  -f yuv4mpegpipe "$work/clip.y4m"
ffmpeg -nostdin -v error -i "$work/clip.y4m" -frames:v "$slow_frames" -f yuv4mpegpipe "$work/short.y4m"

# Cases: name, frames, baseline, command. The command's output goes to $work/out.y4m.
names=() counts=() bases=() cmds=()
add() { names+=("$1"); counts+=("$2"); bases+=("$3"); cmds+=("$4"); }
pin="taskset -c $core"
ff="$pin ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -filter_complex_threads 1"
add "ffmpeg copy" "$frames" "" "$ff -i $work/clip.y4m -f yuv4mpegpipe -y $work/out.y4m"
add "ffmpeg copy (short)" "$slow_frames" "" "$ff -i $work/short.y4m -f yuv4mpegpipe -y $work/out.y4m"
q1=""
"$quenlor" run --help 2>/dev/null | grep -q -- '--jobs' && q1="--jobs 1"
add "quenlor pass-through" "$frames" "" "$pin $quenlor run -q -y $q1 --plugin $passthrough $work/clip.y4m -o $work/out.y4m"
add "quenlor radius 1" "$frames" "quenlor pass-through" "$pin $quenlor run -q -y $q1 --set Frame=1 $work/clip.y4m -o $work/out.y4m"
add "quenlor radius 3" "$frames" "quenlor pass-through" "$pin $quenlor run -q -y $q1 --set Frame=3 $work/clip.y4m -o $work/out.y4m"
if "$quenlor" run --help 2>/dev/null | grep -q -- '--jobs'; then
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x480:rate=30000/1001 \
    -vf "noise=alls=20:allf=t,interlace=scan=tff,setfield=tff" -pix_fmt yuv420p -frames:v "$jobs_frames" \
    -f yuv4mpegpipe "$work/long.y4m"
  add "quenlor pass-through (long)" "$jobs_frames" "" \
    "$pin $quenlor run -q -y --jobs 1 --plugin $passthrough $work/long.y4m -o $work/out.y4m"
  add "quenlor r3 --jobs 1 (long)" "$jobs_frames" "quenlor pass-through (long)" \
    "$pin $quenlor run -q -y --jobs 1 --set Frame=3 $work/long.y4m -o $work/out.y4m"
  for j in $jobs_list; do
    n=$j
    [ "$j" = all ] && n=$ncpu
    [ "$n" -le "$ncpu" ] || continue
    add "quenlor r3 --jobs $j" "$jobs_frames" "quenlor pass-through (long)" \
      "taskset -c 0-$((n - 1)) $quenlor run -q -y --jobs $n --set Frame=3 $work/long.y4m -o $work/out.y4m"
  done
else
  echo "compare: this quenlor has no --jobs; its cases are left out" >&2
fi
for f in hqdn3d atadenoise vaguedenoiser; do
  add "ffmpeg $f" "$frames" "ffmpeg copy" "$ff -i $work/clip.y4m -vf $f -f yuv4mpegpipe -y $work/out.y4m"
done
for f in nlmeans bm3d; do
  add "ffmpeg $f" "$slow_frames" "ffmpeg copy (short)" "$ff -i $work/short.y4m -vf $f -f yuv4mpegpipe -y $work/out.y4m"
done

now() { date +%s%N; }
gnu_time=""
[ -x /usr/bin/time ] && /usr/bin/time -f %M -o /dev/null true 2>/dev/null && gnu_time=/usr/bin/time
declare -A times peak
for ((r = 1; r <= rounds; ++r)); do
  printf "round %d/%d\r" "$r" "$rounds" >&2
  for i in "${!names[@]}"; do
    start=$(now)
    if [ -n "$gnu_time" ]; then
      $gnu_time -f %M -o "$work/rss" ${cmds[$i]}
    else
      ${cmds[$i]}
    fi
    times[$i]+="$(( $(now) - start )) "
    if [ -n "$gnu_time" ]; then
      kb=$(tail -1 "$work/rss")
      [ "${peak[$i]:-0}" -ge "$kb" ] || peak[$i]=$kb
    fi
  done
done
printf '%20s\r' '' >&2

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A med
for i in "${!names[@]}"; do med[${names[$i]}]=$(median "${times[$i]}"); done

echo "720x480 4:2:0 tff noisy clip, $frames frames ($slow_frames for nlmeans and bm3d), y4m in and out; $rounds rounds, medians"
echo "machine: $ncpu CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'); single-core cases on core $core"
echo "filter fps: frames / (time - baseline time); whole fps: frames / time, start-up included;"
echo "the last column: quenlor r3's filter fps over this one's (the --jobs rows: quenlor r3 --jobs 1 on their clip)"
ref="" ref_long=""
fps_of() { awk -v f="${counts[$1]}" -v t="${med[${names[$1]}]}" -v b="${med[${bases[$1]}]}" 'BEGIN { print f / ((t - b) / 1e9) }'; }
for i in "${!names[@]}"; do
  [ "${names[$i]}" = "quenlor radius 3" ] && ref=$(fps_of "$i")
  [ "${names[$i]}" = "quenlor r3 --jobs 1 (long)" ] && ref_long=$(fps_of "$i")
done
med[none]=0
printf '%-28s %10s %10s %14s %9s\n' case "filter fps" "whole fps" "quenlor r3 ÷" "peak MiB"
for i in "${!names[@]}"; do
  base=${bases[$i]:-none}
  mib=-
  [ -n "${peak[$i]:-}" ] && mib=$(( peak[$i] / 1024 ))
  awk -v n="${names[$i]}" -v f="${counts[$i]}" -v t="${med[${names[$i]}]}" -v base="$base" \
      -v b="${med[$base]}" -v ref="$ref" -v ref_long="${ref_long:-0}" -v mib="$mib" 'BEGIN {
    whole = f / (t / 1e9)
    if (base == "none") { printf "%-28s %10s %10.1f %14s %9s\n", n, "-", whole, "-", mib; exit }
    d = (t - b) / 1e9
    if (d <= 0) { printf "%-28s %10s %10.1f %14s %9s\n", n, "(noise)", whole, "-", mib; exit }
    fps = f / d
    r = (n ~ /--jobs|long/) ? ref_long : ref
    printf "%-28s %10.1f %10.1f %13.2fx %9s\n", n, fps, whole, r / fps, mib
  }'
done
