#!/bin/sh
# func_proc on the host's threads: every FuncProcThreads case of plugin_bench (radius 1-4, each
# pre-filter and all three at radius 3; 1, 2, 4, 8 and all the given cores' threads), pinned to
# the given cores, in ROUNDS interleaved rounds; prints the medians with the speed-up over one
# thread and the ratio to the all-core memory-traffic floor measured in the same run.
#
#   bench/thread_bench.sh [BUILD_DIR] [CORES]     CORES as taskset takes them, default 0-14
#   ROUNDS=5 (default) MIN_TIME=0.3 (seconds per round and case); NICE=-10 runs the benchmark at
#   that nice level (root only), so that a loaded machine's other work preempts its threads less
set -eu
build=${1:-build}
cores=${2:-0-$(($(nproc) - 1))}
rounds=${ROUNDS:-5}
min_time=${MIN_TIME:-0.3}
bench="$build/bench/plugin_bench"
[ -x "$bench" ] || { echo "thread_bench.sh: $bench not found; build first (cmake --build $build)" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), cores $cores"
${NICE:+nice -n "$NICE"} taskset -c "$cores" "$bench" --benchmark_filter=FuncProcThreads --benchmark_repetitions="$rounds" \
    --benchmark_enable_random_interleaving=true --benchmark_min_time="$min_time" \
    --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
print("load average as the benchmark saw it:", d["context"].get("load_avg", ""))
print(d["context"].get("bandwidth", ""))
ctx = d["context"]
bw = {k: float(ctx["all_cores_" + k + "_GBps"]) * 1e9 for k in ("read", "write", "copy")}
def floor_ms(read, written):
    paired = min(read, written)
    return (paired / bw["copy"] + (read - paired) / bw["read"] + (written - paired) / bw["write"]) * 1e3
med = {}
spread = {}
for b in d["benchmarks"]:
    case, n = b["label"], int(b["threads"])
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
        med[(case, n)] = b
    if b.get("run_type") == "iteration":
        spread.setdefault((case, n), []).append(b["real_time"])
cases = list(dict.fromkeys(c for c, _ in med))
counts = sorted({n for _, n in med})
print("| case | " + " | ".join(f"{n} thr ms (speed-up)" for n in counts) + " | all-core floor ms | x floor, all threads |")
print("|---|" + "---:|" * (len(counts) + 2))
for c in cases:
    one = med[(c, 1)]["real_time"]
    cells = []
    for n in counts:
        t = med[(c, n)]["real_time"]
        lo, hi = min(spread[(c, n)]), max(spread[(c, n)])
        cells.append(f"{t:.2f} ({one / t:.2f}×) [{lo:.2f}–{hi:.2f}]")
    top = med[(c, counts[-1])]
    if "read_MB" in top:
        fl = floor_ms(top["read_MB"] * 1e6, top["written_MB"] * 1e6)
        cells += [f"{fl:.2f}", f"{top['real_time'] / fl:.2f}"]
    else:
        cells += ["–", "–"]
    print(f"| {c} | " + " | ".join(cells) + " |")
PY
