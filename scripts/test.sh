#!/usr/bin/env bash
# Builds Quenlor and runs every test: once in the normal build (plus the browser tests of
# quenlor preview), once under AddressSanitizer and UndefinedBehaviorSanitizer (the browser
# tests too); the build without tests; the whole-filter checksums in the portable configuration,
# for x86-64 and for ARM under qemu; the Windows plug-in under wine and its zip; the Debian
# package, installed and run; then the fuzzing stage (scripts/test-fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# The build without tests (the benchmarks and the program on their own); the other options are
# built below or by the scripts.
cmake -S . -B build-notests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLOR_BUILD_TESTS=OFF
cmake --build build-notests -j "$jobs"
scripts/test-browser.sh build
scripts/test-portable.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENLOR_SANITIZE=ON -DQUENLOR_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 scripts/test-browser.sh build-asan
scripts/test-windows.sh
scripts/test-package.sh
scripts/test-fuzz.sh
