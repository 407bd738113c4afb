#!/usr/bin/env bash
# Run-side benchmarks of the built orvel command, each measured side by side
# with the same CPython (/usr/bin/python3.11) in one run:
#
#   start-up    orvel -e 'x = 1'  against  python3.11 -c 'x = 1'   (goal: ratio <= 1.3)
#   arithmetic  bench/data/arith.ov  against  bench/data/arith.py  (goal: ratio <= 1.5)
#   version     orvel -v wall time                                 (goal: < 5 ms)
#
# Usage: bench/run.sh [BUILD_DIR] [--gbench]
#   BUILD_DIR  the build directory holding src/orvel (default: build); nothing is built
#   --gbench   also print the headline figures of the Google Benchmark binaries
# Environment: RUNS (timed runs per command, default 20).
#
# The two commands of a pair run alternately, so that both see the same load;
# each figure is the median wall time of RUNS runs. orvel's parse tables come
# from a warm cache in a temporary directory (one untimed run fills it).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=build
gbench=0
for arg in "$@"; do
    case $arg in
    --gbench) gbench=1 ;;
    -h | --help)
        sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *) build=$arg ;;
    esac
done
runs=${RUNS:-20}
orvel=$build/src/orvel
python=/usr/bin/python3.11

[[ -x $orvel ]] || { echo "bench/run.sh: no orvel binary at $orvel (build it first)" >&2; exit 1; }
[[ -x $python ]] || { echo "bench/run.sh: $python is missing" >&2; exit 1; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench/run.sh: RUNS must be a positive number" >&2; exit 1; }

cache=$(mktemp -d)
trap 'rm -rf "$cache"' EXIT
export XDG_CACHE_HOME=$cache

# Wall time of one run of "$@" in nanoseconds; output is discarded and a
# failing command stops the benchmark.
time_once() {
    local start end
    start=$(date +%s%N)
    if ! "$@" >/dev/null 2>&1 </dev/null; then
        echo "bench/run.sh: command failed: $*" >&2
        exit 1
    fi
    end=$(date +%s%N)
    echo $((end - start))
}

# Median of the numbers on standard input.
median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# pair NAME GOAL -- A... -- B...: alternates A and B, prints both medians
# and their ratio A/B against the goal.
pair() {
    local name=$1 goal=$2
    shift 3
    local a=() b=()
    while [[ $1 != -- ]]; do a+=("$1"); shift; done
    shift
    b=("$@")
    "${a[@]}" >/dev/null 2>&1 </dev/null || true  # warm-up, untimed
    "${b[@]}" >/dev/null 2>&1 </dev/null || true
    local ta=() tb=() i
    for ((i = 0; i < runs; i++)); do
        ta+=("$(time_once "${a[@]}")")
        tb+=("$(time_once "${b[@]}")")
    done
    local ma mb
    ma=$(printf '%s\n' "${ta[@]}" | median)
    mb=$(printf '%s\n' "${tb[@]}" | median)
    awk -v n="$name" -v a="$ma" -v b="$mb" -v g="$goal" 'BEGIN {
        r = a / b
        printf "%-11s orvel %8.2f ms   python3.11 %8.2f ms   ratio %5.2f   goal <= %s   %s\n",
               n, a / 1e6, b / 1e6, r, g, (r <= g ? "ok" : "MISSED")
    }'
}

echo "orvel: $orvel   runs per command: $runs (median wall time)"
pair start-up 1.3 -- "$orvel" -e 'x = 1' -- "$python" -c 'x = 1'
pair arithmetic 1.5 -- "$orvel" "$here/data/arith.ov" -- "$python" "$here/data/arith.py"

"$orvel" -v >/dev/null 2>&1 || true
tv=()
for ((i = 0; i < runs; i++)); do tv+=("$(time_once "$orvel" -v)"); done
mv=$(printf '%s\n' "${tv[@]}" | median)
awk -v v="$mv" 'BEGIN { printf "%-11s orvel %8.2f ms   goal < 5 ms   %s\n", "version", v / 1e6, (v < 5e6 ? "ok" : "MISSED") }'

if ((gbench)); then
    # The headline line of each Google Benchmark binary: the first benchmark's
    # time and counters, run briefly.
    for bin in "$build"/bench/bench_*; do
        [[ -x $bin ]] || continue
        line=$("$bin" --benchmark_min_time=0.2 2>/dev/null | awk '/^BM_/ { print; exit }') || true
        printf '%-16s %s\n' "$(basename "$bin")" "${line:-(no result)}"
    done
fi
