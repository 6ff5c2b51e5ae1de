#!/usr/bin/env bash
# Quenlor side by side with FFmpeg's denoisers on one generated noisy 720x480 interlaced clip,
# y4m in and out, in one invocation; Quenlor on 1, 2, 4, 8 and every core (threads, and worker
# processes while the program has --jobs), and FFV1 in Matroska in and out beside y4m:
#
#   bench/compare.sh                       (builds into ./build first when needed)
#   BEFORE=/path/to/old/build bench/compare.sh
#
# Settings through the environment:
#   BUILD=build      build folder (configured and built when quenlor is missing or stale)
#   BEFORE=          an older build folder (quenlor, bench/quenlor_passthrough.auf, quenlor.auf),
#                    not built by this script: its quenlor cases run in the same interleaved
#                    rounds, each right after this build's, in rows labelled "before"
#   FRAMES=120       length of the clip
#   SLOW_FRAMES=24   frames given to the slow peers (nlmeans, bm3d)
#   ROUNDS=5         interleaved rounds; the median of each case is used
#   CORE=N           the core the single-core cases are pinned to (default: the last one)
#   THREADS="1 2 4 8 all"  thread counts for quenlor run --threads N (one process)
#   JOBS="2 4 8 all" worker counts for quenlor run --jobs (when the program has the option)
#   LONG_FRAMES=480  length of the clip for the thread, --jobs and FFV1 cases (enough chunks
#                    for every worker); JOBS_FRAMES is an older name of it
#   FFV1_OPTS=       ffmpeg's options for the FFV1 input (default: its defaults, one slice)
#   PEERS="hqdn3d atadenoise vaguedenoiser nlmeans bm3d"  FFmpeg's filters to run
#
# Run time on the 15-core session machine (load average 4-14) with the defaults: about 3 minutes,
# 4.5 with BEFORE (a round of about 55 s); ROUNDS=3, or PEERS="hqdn3d" without the slow peers, shorten it.
#
# Every case runs once per round, the rounds interleaved so that a change in the machine's
# load hits all cases alike. Filter-only time is a case's median time minus the median of its
# baseline: FFmpeg copying the clip y4m to y4m for the peers (same frames, one thread), and
# quenlor with a pass-through plug-in for quenlor (same decoding, conversion, host copies and
# writing; one core). That cancels start-up, reading and writing. The cases on N cores
# (--threads N, --jobs N) run on a longer clip pinned to the first N cores, against the one-core
# pass-through on that clip; their ratio column compares with --threads 1 on the same clip.
# "its range" is a case's whole fps in its slowest and its fastest round. With GNU time
# (/usr/bin/time, Debian package time) each case's peak memory is shown too: the largest resident
# size of any one process of the run (the parent or one worker), the highest over the rounds. The
# first round runs quenlor with --verbose and shows the whole-picture copies and the conversions
# per output frame it prints at the end ("-" for a build that prints none).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
frames=${FRAMES:-120}
slow_frames=${SLOW_FRAMES:-24}
rounds=${ROUNDS:-5}
ncpu=$(nproc)
core=${CORE:-$((ncpu - 1))}
threads_list=${THREADS:-"1 2 4 8 all"}
jobs_list=${JOBS:-"2 4 8 all"}
long_frames=${LONG_FRAMES:-${JOBS_FRAMES:-480}}
ffv1_opts=${FFV1_OPTS:-}
peers=${PEERS:-"hqdn3d atadenoise vaguedenoiser nlmeans bm3d"}
started=$SECONDS

for tool in ffmpeg taskset; do
  command -v "$tool" >/dev/null || { echo "compare: needs $tool (Debian packages ffmpeg, util-linux)" >&2; exit 2; }
done
if [ ! -x "$build/quenlor" ] || [ ! -f "$build/bench/quenlor_passthrough.auf" ] || [ -n "$(find app plugin sdk bench -newer "$build/quenlor" -type f -print -quit)" ]; then
  [ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target quenlor quenlor_plugin quenlor_passthrough >/dev/null
fi
# The builds compared: this one (label "") and, with BEFORE, the older one (label "before").
labels=("") programs=("$(realpath "$build/quenlor")") passthroughs=("$(realpath "$build/bench/quenlor_passthrough.auf")")
if [ -n "${BEFORE:-}" ]; then
  for f in quenlor quenlor.auf bench/quenlor_passthrough.auf; do
    [ -e "$BEFORE/$f" ] || { echo "compare: BEFORE=$BEFORE has no $f; give a build folder of quenlor (built with its benchmarks)" >&2; exit 2; }
  done
  labels+=("before") programs+=("$(realpath "$BEFORE/quenlor")") passthroughs+=("$(realpath "$BEFORE/bench/quenlor_passthrough.auf")")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_clip() {
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x480:rate=30000/1001 \
    -vf "noise=alls=20:allf=t,interlace=scan=tff,setfield=tff" -pix_fmt yuv420p -frames:v "$1" \
    -f yuv4mpegpipe "$2"
}
make_clip "$frames" "$work/clip.y4m"
make_clip "$long_frames" "$work/long.y4m"
ffmpeg -nostdin -v error -i "$work/clip.y4m" -frames:v "$slow_frames" -f yuv4mpegpipe "$work/short.y4m"
# shellcheck disable=SC2086  # the options are words
ffmpeg -nostdin -v error -i "$work/long.y4m" -c:v ffv1 $ffv1_opts -field_order tt "$work/long.mkv"

# What each build offers: --jobs (a short real run, so that an option kept only to name its
# replacement counts as gone) and --threads.
has_jobs=() has_threads=()
for b in "${!programs[@]}"; do
  if "${programs[$b]}" run -q -y --jobs 1 --frames 2 "$work/short.y4m" -o "$work/probe.y4m" >/dev/null 2>&1; then
    has_jobs[$b]=1
  else
    has_jobs[$b]=0
    echo "compare: ${programs[$b]} has no --jobs; its --jobs cases are left out" >&2
  fi
  has_threads[$b]=0
  "${programs[$b]}" run --help 2>/dev/null | grep -q -- '--threads' && has_threads[$b]=1
done

# Cases: name, frames, baseline, command, and whether it is quenlor (whose --verbose line is
# read). The command's output goes to $work/out.*.
names=() counts=() bases=() cmds=() isq=()
add() { names+=("$1"); counts+=("$2"); bases+=("$3"); cmds+=("$4"); isq+=("${5:-0}"); }
# A quenlor case for every build, one right after the other: name, frames, baseline, what it
# needs ("", jobs or threads), and the command with @Q@ for quenlor, @PT@ for the pass-through
# plug-in and @J1@ for "--jobs 1" where the build has the option.
addq() {
  local b label base cmd
  for b in "${!programs[@]}"; do
    [ "$4" = jobs ] && [ "${has_jobs[$b]}" = 0 ] && continue
    [ "$4" = threads ] && [ "${has_threads[$b]}" = 0 ] && continue
    label=${labels[$b]:+${labels[$b]}: }
    base=${3:+$label$3}
    cmd=${5//@Q@/${programs[$b]} run @V@ -y}
    cmd=${cmd//@PT@/${passthroughs[$b]}}
    if [ "${has_jobs[$b]}" = 1 ]; then cmd=${cmd//@J1@/--jobs 1}; else cmd=${cmd//@J1@/}; fi
    add "$label$1" "$2" "$base" "$cmd" 1
  done
}
pin="taskset -c $core"
ff="$pin ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -filter_complex_threads 1"
add "ffmpeg copy" "$frames" "" "$ff -i $work/clip.y4m -f yuv4mpegpipe -y $work/out.y4m"
add "ffmpeg copy (short)" "$slow_frames" "" "$ff -i $work/short.y4m -f yuv4mpegpipe -y $work/out.y4m"
addq "quenlor pass-through" "$frames" "" "" "$pin @Q@ @J1@ --plugin @PT@ $work/clip.y4m -o $work/out.y4m"
addq "quenlor radius 1" "$frames" "quenlor pass-through" "" "$pin @Q@ @J1@ --set Frame=1 $work/clip.y4m -o $work/out.y4m"
addq "quenlor radius 3" "$frames" "quenlor pass-through" "" "$pin @Q@ @J1@ --set Frame=3 $work/clip.y4m -o $work/out.y4m"
addq "quenlor pass-through (long)" "$long_frames" "" "" \
  "$pin @Q@ @J1@ --plugin @PT@ $work/long.y4m -o $work/out.y4m"
cores_of() { if [ "$1" = all ]; then echo "$ncpu"; else echo "$1"; fi; }
for t in $threads_list; do
  n=$(cores_of "$t")
  [ "$n" -le "$ncpu" ] || continue
  addq "quenlor r3 --threads $t (long)" "$long_frames" "quenlor pass-through (long)" threads \
    "taskset -c 0-$((n - 1)) @Q@ @J1@ --threads $n --set Frame=3 $work/long.y4m -o $work/out.y4m"
done
addq "quenlor r3 FFV1 --threads all" "$long_frames" "" threads \
  "taskset -c 0-$((ncpu - 1)) @Q@ @J1@ --threads $ncpu --set Frame=3 $work/long.mkv -o $work/out.mkv"
for j in $jobs_list; do
  n=$(cores_of "$j")
  [ "$n" -le "$ncpu" ] || continue
  addq "quenlor r3 --jobs $j (long)" "$long_frames" "quenlor pass-through (long)" jobs \
    "taskset -c 0-$((n - 1)) @Q@ --jobs $n --set Frame=3 $work/long.y4m -o $work/out.y4m"
done
for f in $peers; do
  case $f in
    nlmeans | bm3d) add "ffmpeg $f" "$slow_frames" "ffmpeg copy (short)" "$ff -i $work/short.y4m -vf $f -f yuv4mpegpipe -y $work/out.y4m" ;;
    *) add "ffmpeg $f" "$frames" "ffmpeg copy" "$ff -i $work/clip.y4m -vf $f -f yuv4mpegpipe -y $work/out.y4m" ;;
  esac
done

now() { date +%s%N; }
load() { cut -d' ' -f1 /proc/loadavg; }
gnu_time=""
[ -x /usr/bin/time ] && /usr/bin/time -f %M -o /dev/null true 2>/dev/null && gnu_time=/usr/bin/time
declare -A times peak copies
loads="$(load)"
for ((r = 1; r <= rounds; ++r)); do
  printf "round %d/%d\r" "$r" "$rounds" >&2
  verbose=-q
  [ "$r" = 1 ] && verbose=-v
  for i in "${!names[@]}"; do
    cmd=${cmds[$i]//@V@/$verbose}
    start=$(now)
    # shellcheck disable=SC2086  # a command line of words
    if ! if [ -n "$gnu_time" ]; then $gnu_time -f %M -o "$work/rss" $cmd 2>"$work/err"; else $cmd 2>"$work/err"; fi; then
      cat "$work/err" >&2
      echo "compare: case '${names[$i]}' failed: $cmd" >&2
      exit 1
    fi
    times[$i]+="$(( $(now) - start )) "
    if [ -n "$gnu_time" ]; then
      kb=$(tail -1 "$work/rss")
      [ "${peak[$i]:-0}" -ge "$kb" ] || peak[$i]=$kb
    fi
    if [ "$r" = 1 ] && [ "${isq[$i]}" = 1 ]; then
      copies[$i]=$(sed -n 's/^quenlor: copies per output frame: \([0-9.]*\), conversions per output frame: \([0-9.]*\)$/\1 \/ \2/p' "$work/err" | tail -1)
    fi
  done
  loads+=" $(load)"
done
printf '%20s\r' '' >&2

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A med whole filter range
for i in "${!names[@]}"; do med[${names[$i]}]=$(median "${times[$i]}"); done
for i in "${!names[@]}"; do
  n=${names[$i]}
  whole[$n]=$(awk -v f="${counts[$i]}" -v t="${med[$n]}" 'BEGIN { printf "%.1f", f / (t / 1e9) }')
  range[$n]=$(tr ' ' '\n' <<<"${times[$i]}" | grep . | sort -n | awk -v f="${counts[$i]}" \
    'NR == 1 { hi = f / ($1 / 1e9) } { lo = f / ($1 / 1e9) } END { printf "%.0f-%.0f", lo, hi }')
  filter[$n]=""
  if [ -n "${bases[$i]}" ]; then
    filter[$n]=$(awk -v f="${counts[$i]}" -v t="${med[$n]}" -v b="${med[${bases[$i]}]}" \
      'BEGIN { if (t > b) printf "%.1f", f / ((t - b) / 1e9); else print "(noise)" }')
  fi
done

echo "720x480 4:2:0 tff noisy clip, $frames frames ($slow_frames for nlmeans and bm3d, $long_frames for the (long),"
echo "FFV1 and --jobs cases), y4m in and out unless FFV1 (Matroska in and out; input by ffmpeg -c:v ffv1 $ffv1_opts);"
echo "$rounds rounds, medians"
echo "machine: $ncpu CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'); single-core cases on core $core,"
echo "the N-core cases on cores 0..N-1; load average (1 min) at each round's start and at the end: $loads"
for b in "${!programs[@]}"; do
  echo "${labels[$b]:-this build}: ${programs[$b]} (its tree at $(git -C "$(dirname "${programs[$b]}")" rev-parse --short HEAD 2>/dev/null || echo "an unknown commit"))"
done
echo "filter fps: frames / (time - baseline time); whole fps: frames / time, start-up included;"
echo "its range: whole fps of the slowest and the fastest round;"
echo "r3 ÷: quenlor r3's filter fps over this one's (the (long) rows: r3 --threads 1 on their clip);"
echo "copies / conv.: whole-picture copies and conversions per output frame, as quenlor --verbose says"
ratio_ref() {  # the reference of a row: same build's r3 on its clip
  local label=$1 n=$2
  if [[ $n =~ long ]]; then echo "${filter[${label}quenlor r3 --threads 1 (long)]:-}"; else echo "${filter[${label}quenlor radius 3]:-}"; fi
}
printf '%-38s %10s %10s %10s %8s %9s %15s\n' case "filter fps" "whole fps" "its range" "r3 ÷" "peak MiB" "copies / conv."
for i in "${!names[@]}"; do
  n=${names[$i]}
  mib=-
  [ -n "${peak[$i]:-}" ] && mib=$(( peak[$i] / 1024 ))
  cp=-
  [ "${isq[$i]}" = 1 ] && [ -n "${copies[$i]:-}" ] && cp=${copies[$i]}
  label=""
  [[ $n == before:* ]] && label="before: "
  ref=$(ratio_ref "$label" "$n")
  r=$(awk -v f="${filter[$n]}" -v ref="$ref" 'BEGIN { if (f + 0 > 0 && ref + 0 > 0) printf "%.2fx", ref / f; else print "-" }')
  printf '%-38s %10s %10s %10s %8s %9s %15s\n' "$n" "${filter[$n]:--}" "${whole[$n]}" "${range[$n]}" "$r" "$mib" "$cp"
done

# The goals, per build, from the rows above.
echo
x() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2fx", a / b; else print "-" }'; }
best() {  # the best whole fps among rows matching a pattern: "fps name"
  local label=$1 pat=$2 n
  for n in "${names[@]}"; do
    [[ $n == "$label"quenlor* ]] || continue
    [[ $n =~ $pat ]] && echo "${whole[$n]} $n"
  done | sort -g | tail -1
}
for b in "${!programs[@]}"; do
  label=${labels[$b]:+${labels[$b]}: }
  echo "${labels[$b]:-this build}:"
  if [[ " $peers " == *" hqdn3d "* ]]; then
    echo "  every core, r3, y4m: --threads all $(x "${whole[${label}quenlor r3 --threads all (long)]:-}" "${whole[ffmpeg hqdn3d]}") hqdn3d's one-core whole fps" \
      "(--jobs all $(x "${whole[${label}quenlor r3 --jobs all (long)]:-}" "${whole[ffmpeg hqdn3d]}")); goal at least 3x"
  fi
  echo "  FFV1 in and out, every core: $(x "${whole[${label}quenlor r3 FFV1 --threads all]:-}" "${whole[${label}quenlor r3 --threads all (long)]:-}") the y4m whole fps; goal at least 0.9x"
  echo "  one core, r3: filter fps $(x "${filter[${label}quenlor radius 3]:-}" "${whole[${label}quenlor radius 3]:-}") whole fps ($frames frames)," \
    "$(x "${filter[${label}quenlor r3 --threads 1 (long)]:-}" "${whole[${label}quenlor r3 --threads 1 (long)]:-}") (--threads 1, $long_frames frames); goal at most 1.2x"
  read -r bt bt_name <<<"$(best "$label" 'r3 --threads')"
  read -r bj bj_name <<<"$(best "$label" 'r3 --jobs')"
  if [ -n "${bj:-}" ] && [ -n "${bt:-}" ]; then
    echo "  best --jobs ($bj_name: $bj fps) over best threads ($bt_name: $bt fps): $(x "$bj" "$bt") whole fps" \
      "($(awk -v a="$bj" -v b="$bt" 'BEGIN { printf "%+.0f %%", (a / b - 1) * 100 }'))"
  fi
done
echo "run time: $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s"
