#!/usr/bin/env bash
# Builds Quenlor, makes a short noisy interlaced 720x480 sample with sound, denoises it with
# `quenlor run`, and writes the result and a before/after picture of one frame.
#
#   scripts/demo.sh [OUTPUT_DIR]        (default: demo/)
#
# QUENLOR_BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-demo}
build=${QUENLOR_BUILD_DIR:-build}
jobs=$(nproc)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs" --target quenlor
mkdir -p "$out"

# Two seconds of 29.97i: a moving test pattern at 59.94p with grain that changes every frame,
# woven into top-field-first interlaced frames; a tone as the sound track. FFV1 keeps it exact.
ffmpeg -v error -y \
  -f lavfi -i testsrc2=size=720x480:rate=60000/1001 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -vf "noise=alls=20:allf=t,interlace=scan=tff,setfield=tff" -pix_fmt yuv420p \
  -c:v ffv1 -field_order tt -c:a flac -t 2 "$out/noisy.mkv"

# The denoising itself: the filter's default settings (the "medium" preset).
"$build/quenlor" run "$out/noisy.mkv" -o "$out/denoised.mkv" -y --preset medium

# Frame 30 before (left) and after (right).
ffmpeg -v error -y -i "$out/noisy.mkv" -i "$out/denoised.mkv" \
  -filter_complex "[0:v]select=eq(n\,30)[a];[1:v]select=eq(n\,30)[b];[a][b]hstack" \
  -frames:v 1 -update 1 "$out/before_after.png"

echo "demo: wrote $out/noisy.mkv, $out/denoised.mkv and $out/before_after.png"
