#!/usr/bin/env bash
# Slider-to-frame and next-frame latency of quenlor preview at 720 x 480, radius 3, with the
# server on one core (taskset -c 0), measured in Debian's chromium. Needs the browser tests' npm
# packages (scripts/install-deps.sh installs them).
#     bench/preview_latency.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
rounds=${2:-30}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x480:rate=30000/1001 \
  -vf noise=alls=20:allf=t,setfield=tff -frames:v $((2 * rounds + 20)) -c:v ffv1 "$dir/clip.mkv"
node bench/preview_latency.mjs "$build/quenlor" "$dir/clip.mkv" "$PWD/tests/browser" "$rounds"
