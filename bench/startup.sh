#!/usr/bin/env bash
# Start-up cost of the built orvel command: `orvel -v` (goal: under 5 ms
# wall), with /bin/true beside it as the floor of starting any process here.
#
# Usage: bench/startup.sh [BUILD_DIR]
#   BUILD_DIR  the build directory holding src/orvel (default: build); nothing is built
# Environment: RUNS (timed runs per command, default 200).
#
# The two commands run alternately, so that both see the same load; the
# figures are the median and the lowest wall time of RUNS runs each, as the
# shell sees them (its fork and wait included). When `perf` is installed, its
# averages of wall time, processor time and page faults follow.
# The parse tables come from a warm cache in a temporary directory (an untimed
# run fills it).
set -euo pipefail

build=${1:-build}
case $build in -h | --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
runs=${RUNS:-200}
orvel=$build/src/orvel
true_bin=/bin/true

[[ -x $orvel ]] || { echo "bench/startup.sh: no orvel binary at $orvel (build it first)" >&2; exit 1; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench/startup.sh: RUNS must be a positive number" >&2; exit 1; }
[[ -n ${EPOCHREALTIME:-} ]] || { echo "bench/startup.sh: needs bash 5 (EPOCHREALTIME)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
"$orvel" -e 'x = 1' >/dev/null 2>&1 || { echo "bench/startup.sh: $orvel -e 'x = 1' failed" >&2; exit 1; }
[[ -n $(ls "$XDG_CACHE_HOME"/lalr 2>/dev/null) ]] || echo "bench/startup.sh: warning: no table cache was written" >&2

# Wall time of one run in microseconds, appended to the named array.
time_one() {
    local -n into=$1
    shift
    local start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1 </dev/null
    local end=${EPOCHREALTIME/./}
    into+=($((end - start)))
}

# "median lowest" of the arguments.
stats() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        print m, v[1] }'
}

wall_orvel=() wall_true=()
for ((i = 0; i < runs; i++)); do
    time_one wall_orvel "$orvel" -v
    time_one wall_true "$true_bin"
done
read -r om ol <<<"$(stats "${wall_orvel[@]}")"
read -r tm tl <<<"$(stats "${wall_true[@]}")"

echo "runs per command: $runs (alternating)"
awk -v om="$om" -v ol="$ol" -v tm="$tm" -v tl="$tl" 'BEGIN {
    printf "orvel -v    wall: median %6.2f ms, lowest %6.2f ms (goal < 5 ms: %s)\n", om / 1e3, ol / 1e3, (om < 5e3 ? "ok" : "MISSED")
    printf "/bin/true   wall: median %6.2f ms, lowest %6.2f ms\n", tm / 1e3, tl / 1e3
}'

if command -v perf >/dev/null 2>&1; then
    # perf stat -r: means of the wall time (without the shell's own fork and
    # wait, which the figures above include), processor time and page faults.
    for cmd in "$orvel -v" "$true_bin"; do
        # shellcheck disable=SC2086
        perf stat -r "$runs" -e task-clock,page-faults $cmd 2>&1 >/dev/null </dev/null |
            awk -v name="${cmd##*/}" '
                /task-clock/ { cpu = $1 }
                /page-faults/ { pf = $1 }
                /seconds time elapsed/ { wall = $1 * 1e3 }
                END { printf "perf: %-9s wall %6.2f ms, cpu %6.2f ms, page faults %4d\n", name, wall, cpu, pf }' || true
    done
fi
