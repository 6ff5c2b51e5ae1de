#!/usr/bin/env bash
# Builds the Windows plug-in with Debian's mingw-w64 and tests it under wine with our Win32
# test host: the DLL's export and import tables, no x87 arithmetic in its code, the record's
# strings in code page 932, the structured-exception guard, the thread service's pool of Windows
# threads, every whole-filter checksum case for both kernel sets from aligned and misaligned
# stacks at several thread counts, the settings window under Xvfb, and
# the release zip (quenlor-VERSION-aviutl.zip) holding this very DLL and the readmes.
# Run after the Linux build in build/ (its clip writer makes the input clips). Every wine run
# is bounded by a timeout; the stage takes under a minute here (15 cores) and about one to two
# on a 4-core machine: two builds of the DLL, wine creating its prefix, the checksum runs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# The one command of the README (CMakePresets.json): build-win32/, Release.
cmake --workflow --preset windows
dll=build-win32/quenlor.auf
host=build-win32/tests/win32/quenlor_win32_host.exe

# The same DLL built so that its code assumes a 16-byte aligned stack everywhere except where
# the entry points realign it: the misaligned-stack runs then show that the entry points do.
cmake -S . -B build-win32-entry-align -G Ninja --toolchain cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS=-msse2 -mfpmath=sse -mno-stackrealign -mincoming-stack-boundary=4"
cmake --build build-win32-entry-align -j "$jobs" --target quenlor_plugin

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-win32/CMakeCache.txt)
tests/win32/check_pe.sh "$dll" "$version"
tests/win32/check_no_x87.sh build-win32/plugin
echo "size of $dll: $(stat -c %s "$dll") bytes"

work=$(mktemp -d)
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

build/tests/win32/quenlor_win32_clips "$work"
run() { timeout 300 wine "$@"; }
run "$host" guard
run "$host" threads
run "$host" record "$dll"
run "$host" checksums "$dll" "$work"
run "$host" checksums build-win32-entry-align/quenlor.auf "$work"
# The window test needs a display: a wineserver still running from the runs above has none.
timeout 60 wineserver -w
xvfb-run -a timeout 120 wine "$host" window "$dll"

# The zip the workflow wrote holds the DLL tested above, byte for byte.
tests/win32/check_zip.sh "build-win32/quenlor-$version-aviutl.zip" "$dll" "$version"
