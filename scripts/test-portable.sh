#!/usr/bin/env bash
# The portable configuration: the plug-in with no x86 SIMD or assembly, built for x86-64 and
# cross-built for 64-bit ARM (run under qemu-user). In both, the whole-filter checksums of
# both kernel sets must equal those the SIMD build records. Only what that needs is built: the
# plug-in, the host core and the whole-filter test (plus the processor test).
#
# Budget: about 4 minutes of the CI's 40 on a 4-core machine (the ARM run under qemu is most
# of it; the tests run side by side). Set QUENLOR_SKIP_ARM=1 to leave the ARM build out.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
targets=(quenlor_plugin plugin_output_test cpu_test)
# The tests of those two programs (the others are not built): the whole-filter checksums at
# every thread count of the host's thread service (Threads/...), the hosts that lend pictures
# differently (Hosts/...).
tests='^(PluginOutput|Threads/PluginOutput[A-Za-z]*|Hosts/LentPictures|ProcessorLevel|ProcessorCap|ReciprocalEstimate)\.'
# Under qemu the checksums run at 1 and 3 threads and at the machine's count: the host side of
# "no service", 2 and 8 threads is the same code as on x86-64, and each count costs a minute;
# the hosts that lend pictures differently (over two minutes each there) run on x86-64 only.
arm_left_out='^Hosts/|/(no_service|threads_2|threads_8)$'
run_tests() { ctest --test-dir "$1" -R "$tests" -j "$jobs" --output-on-failure --timeout 900 "${@:2}"; }
common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLOR_BUILD_PROGRAM=OFF -DQUENLOR_BUILD_BENCH=OFF)

echo "== portable x86-64 build"
cmake -S . -B build-portable "${common[@]}" -DQUENLOR_PORTABLE=ON >/dev/null
cmake --build build-portable -j "$jobs" --target "${targets[@]}"
run_tests build-portable

if [ "${QUENLOR_SKIP_ARM:-0}" = 1 ]; then
  echo "== ARM build left out (QUENLOR_SKIP_ARM=1)"
  exit 0
fi
for tool in aarch64-linux-gnu-g++ qemu-aarch64; do
  command -v "$tool" >/dev/null || { echo "test-portable: $tool is missing; scripts/install-deps.sh installs it" >&2; exit 1; }
done
[ -d /usr/src/googletest ] || { echo "test-portable: /usr/src/googletest is missing (Debian package googletest)" >&2; exit 1; }

echo "== ARM (aarch64) cross build, run under qemu-aarch64"
cmake -S . -B build-arm "${common[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DQUENLOR_GTEST_SOURCE_DIR=/usr/src/googletest >/dev/null
cmake --build build-arm -j "$jobs" --target "${targets[@]}"
readelf -h build-arm/quenlor.auf | grep -q AArch64 || { echo "test-portable: build-arm/quenlor.auf is not an ARM file" >&2; exit 1; }
# CTest runs the programs through the toolchain file's emulator, qemu-aarch64.
run_tests build-arm -E "$arm_left_out"
