#!/usr/bin/env bash
# Seeking far into a long clip: `quenlor run CLIP --start 110 --frames 10` against `--start 1`,
# and the preview's answer to a jump from frame 0 to frame 1400, for one build or two side by
# side. The clip is 2 minutes of noisy 720x480 FFV1 in Matroska, every frame a key frame (about
# 1 GB), made once.
#
#   bench/seek_bench.sh [BUILD_DIR] [OTHER_BUILD_DIR]   (default: build)
#
# Settings through the environment:
#   CLIP=/tmp/quenlor-seek/long.mkv   the clip (made when missing)
#   ROUNDS=5                          runs of each `quenlor run` case; the median is printed
#   START=110                         the far --start, in seconds (a long CLIP wants a later one)
#   QUENLOR_SEEK_FRAME=1400           the preview's far frame
# A build made from another commit without bench/preview_seek_bench.cpp gets the preview figure
# when the file is copied into its source tree's bench/ and built there.
set -euo pipefail
cd "$(dirname "$0")/.."
builds=("${1:-build}")
[ -n "${2:-}" ] && builds+=("$2")
clip=${CLIP:-/tmp/quenlor-seek/long.mkv}
rounds=${ROUNDS:-5}
far=${START:-110}
if [ ! -f "$clip" ]; then
  mkdir -p "$(dirname "$clip")"
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -vf noise=alls=8:allf=t -t 120 \
    -c:v ffv1 -g 1 "$clip"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for b in "${builds[@]}"; do
  for start in 1 "$far"; do
    for _ in $(seq "$rounds"); do
      /usr/bin/time -f %e "$b/quenlor" run "$clip" --start "$start" --frames 10 -o "$out/part.mkv" -y -q 2>&1 | tail -1
    done | median | xargs printf "%s: quenlor run --start %s --frames 10: %s s (median of $rounds)\n" "$b" "$start"
  done
  if [ -x "$b/bench/preview_seek_bench" ]; then
    QUENLOR_SEEK_CLIP=$clip "$b/bench/preview_seek_bench" 2>/dev/null | grep BM_
  else
    echo "$b: no bench/preview_seek_bench (build the benchmarks, or copy the source into that tree)"
  fi
done
