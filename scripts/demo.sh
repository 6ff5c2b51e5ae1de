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

# Two seconds of 29.97i: a moving test pattern at 59.94p woven into top-field-first interlaced
# frames, with a tone as the sound track; then the same with grain that changes every frame, about
# what a worn tape shows. FFV1 keeps both exact, so the clean one can serve as the reference.
ffmpeg -v error -y \
  -f lavfi -i testsrc2=size=720x480:rate=60000/1001 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -vf "interlace=scan=tff,setfield=tff" -pix_fmt yuv420p \
  -c:v ffv1 -field_order tt -c:a flac -t 2 "$out/clean.mkv"
ffmpeg -v error -y -i "$out/clean.mkv" -vf "noise=alls=8:allf=t" \
  -c:v ffv1 -field_order tt -c:a copy "$out/noisy.mkv"

# The denoising itself: the filter's default settings (the "medium" preset).
"$build/quenlor" run "$out/noisy.mkv" -o "$out/denoised.mkv" -y --preset medium

# Frame 30 before (left) and after (right).
ffmpeg -v error -y -i "$out/noisy.mkv" -i "$out/denoised.mkv" \
  -filter_complex "[0:v]select=eq(n\,30)[a];[1:v]select=eq(n\,30)[b];[a][b]hstack" \
  -frames:v 1 -update 1 "$out/before_after.png"

# How far each is from the clean pattern (higher is closer).
psnr() { ffmpeg -i "$1" -i "$out/clean.mkv" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 | grep -o 'y:[0-9.]*' | head -n 1 | cut -d: -f2; }
echo "demo: luma PSNR against the clean pattern: noisy $(psnr "$out/noisy.mkv") dB, denoised $(psnr "$out/denoised.mkv") dB"
echo "demo: wrote $out/noisy.mkv, $out/denoised.mkv and $out/before_after.png"
