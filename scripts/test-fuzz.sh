#!/usr/bin/env bash
# Fuzzing stage: builds the libFuzzer targets under fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each from its seed corpus for a bounded time, in
# parallel; meanwhile builds everything with clang's sanitizers, float-to-integer overflow
# included, and runs the test suite there. About 3 minutes on 15 cores.
#
#   QUENLOR_FUZZ_SECONDS   time per target (default 60)
#   QUENLOR_FUZZ_TARGETS   targets to run (default: those below)
# Inputs that fail are kept in build-fuzz/findings/TARGET/ and printed in base64.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
seconds=${QUENLOR_FUZZ_SECONDS:-60}
# Every target (each was clean on main when it was added here).
read -r -a targets <<< "${QUENLOR_FUZZ_TARGETS:-y4m_reader_fuzz yc_reader_fuzz settings_fuzz plugin_host_fuzz}"

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENLOR_FUZZ=ON -DQUENLOR_BUILD_TESTS=OFF -DQUENLOR_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The plug-in target runs a few executions a second (every frame works on full-size planes):
# it gets worker processes of its own.
declare -A workers=([plugin_host_fuzz]=4)
declare -A pids
busy=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "build-fuzz/findings/$t"
  n=${workers[$t]:-1}
  fork=()
  [ "$n" -gt 1 ] && fork=(-fork="$n")
  busy=$(( busy + n ))
  TMPDIR="$work/$t" build-fuzz/fuzz/"$t" "${fork[@]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$t/" "$work/$t/corpus" "fuzz/corpus/$t" \
    > "$work/$t/log" 2>&1 &
  pids[$t]=$!
done

# The whole suite under clang's sanitizers, on the cores the fuzzers leave.
others=$(( jobs > busy + 1 ? jobs - busy : 1 ))
cmake -S . -B build-clang-sanitize -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DQUENLOR_SANITIZE=ON -DQUENLOR_BUILD_BENCH=OFF
cmake --build build-clang-sanitize -j "$others"
suite=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-clang-sanitize --output-on-failure -j "$others" || suite=$?

failed=0
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    # One process reports its total at the end; with workers, the last progress line holds it.
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$t/log" | grep -o '[0-9]*$' || true)
    [ -n "$runs" ] && [ "${workers[$t]:-1}" -eq 1 ] || runs=$(grep -o '^#[0-9]*' "$work/$t/log" | tail -1 | tr -d '#')
    echo "fuzz $t: clean, $runs executions in ${seconds} s"
  else
    failed=1
    echo "fuzz $t: FAILED"
    grep -E -A 30 '^==[0-9]+==|runtime error|libFuzzer: ' "$work/$t/log" | head -60
    for f in "build-fuzz/findings/$t"/*; do
      [ -f "$f" ] && echo "input $f (base64): $(base64 -w0 "$f")"
    done
  fi
done
[ "$suite" -eq 0 ] && [ "$failed" -eq 0 ]
