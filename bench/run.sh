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
#   --gbench   also print the headline figure of each Google Benchmark binary
# Environment: RUNS (timed runs per command, default 20).
#
# The two commands of a pair run alternately, so that both see the same load.
# Each figure is the median of RUNS runs: the wall time, which the goals are
# about, and the processor time (user + system), which other work on the
# machine disturbs less. orvel's parse tables come from a warm cache in a
# temporary directory (an untimed run fills it).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=build
gbench=0
for arg in "$@"; do
    case $arg in
    --gbench) gbench=1 ;;
    -h | --help)
        sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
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
[[ -n ${EPOCHREALTIME:-} ]] || { echo "bench/run.sh: needs bash 5 (EPOCHREALTIME)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
timefile=$work/time

# measure CMD...: one run; appends its wall time and processor time (both in
# microseconds) to the arrays wall and cpu. A failing command stops the run.
measure() {
    local TIMEFORMAT='%3U %3S' start end user sys
    start=${EPOCHREALTIME/./}
    if ! { time "$@" >/dev/null 2>&1 </dev/null; } 2>"$timefile"; then
        echo "bench/run.sh: command failed: $*" >&2
        exit 1
    fi
    end=${EPOCHREALTIME/./}
    read -r user sys <"$timefile"  # seconds with three decimals
    user=${user/./} sys=${sys/./}
    wall+=($((end - start)))
    cpu+=($(((10#$user + 10#$sys) * 1000)))
}

# Median of the arguments.
median() {
    printf '%s\n' "$@" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# pair NAME GOAL -- A... -- B...: runs A and B alternately and prints their
# medians and the ratio A / B against the goal.
pair() {
    local name=$1 goal=$2
    shift 3
    local a=() b=()
    while [[ $1 != -- ]]; do a+=("$1"); shift; done
    shift
    b=("$@")
    "${a[@]}" >/dev/null 2>&1 </dev/null || true  # warm-up, untimed
    "${b[@]}" >/dev/null 2>&1 </dev/null || true
    local wa=() wb=() ca=() cb=() i
    for ((i = 0; i < runs; i++)); do
        wall=() cpu=()
        measure "${a[@]}"
        measure "${b[@]}"
        wa+=("${wall[0]}") wb+=("${wall[1]}") ca+=("${cpu[0]}") cb+=("${cpu[1]}")
    done
    awk -v n="$name" -v g="$goal" -v wa="$(median "${wa[@]}")" -v wb="$(median "${wb[@]}")" \
        -v ca="$(median "${ca[@]}")" -v cb="$(median "${cb[@]}")" 'BEGIN {
        r = wa / wb
        printf "%-10s  wall: orvel %7.2f ms, python3.11 %7.2f ms, ratio %4.2f (goal <= %s: %s)", n, wa / 1e3, wb / 1e3, r, g, (r <= g ? "ok" : "MISSED")
        printf "   cpu: %7.2f ms / %7.2f ms, ratio %4.2f\n", ca / 1e3, cb / 1e3, (cb > 0 ? ca / cb : 0)
    }'
}

echo "orvel: $orvel   runs per command: $runs (medians)"
pair start-up 1.3 -- "$orvel" -e 'x = 1' -- "$python" -c 'x = 1'
pair arithmetic 1.5 -- "$orvel" "$here/data/arith.ov" -- "$python" "$here/data/arith.py"

"$orvel" -v >/dev/null 2>&1 || true
wall=() cpu=()
for ((i = 0; i < runs; i++)); do measure "$orvel" -v; done
awk -v w="$(median "${wall[@]}")" -v c="$(median "${cpu[@]}")" 'BEGIN {
    printf "%-10s  wall: orvel %7.2f ms (goal < 5 ms: %s)   cpu: %7.2f ms\n", "version", w / 1e3, (w < 5e3 ? "ok" : "MISSED"), c / 1e3
}'

if ((gbench)); then
    # The headline line of each Google Benchmark binary: its first
    # benchmark's time and counters, run briefly.
    for bin in "$build"/bench/bench_*; do
        [[ -x $bin ]] || continue
        first=$("$bin" --benchmark_list_tests 2>/dev/null | head -n 1) || true
        line=$("$bin" --benchmark_filter="^${first}\$" --benchmark_min_time=0.2 --benchmark_color=false 2>/dev/null |
            sed 's/\x1b\[[0-9;]*m//g' | awk '/^BM_/ { print; exit }') || true
        printf '%-16s %s\n' "$(basename "$bin")" "${line:-(no result)}"
    done
fi
