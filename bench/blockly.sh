#!/usr/bin/env bash
# The Blockly generator (-b) against the front end alone, on generated
# programs of the constructs -b translates (bench/blockly.cpp):
#
#   in-process  bench_blockly: for 12,500 to 100,000 lines, the front end
#               (parsing) and -b (CodeGen over the parsed tree) in source lines
#               per second, and how much slower -b is per line
#   growth      -b's time per line at 100,000 lines over that at 12,500 lines
#               (goal: linear growth, a ratio <= 1.5; processor time)
#   chain       -b on one chain of 8,000 to 64,000 top-level statements, which
#               the document nests one inside the other: time and document
#               bytes per statement at 64,000 over those at 8,000 (goals:
#               time <= 1.5, bytes <= 1.05)
#   command     orvel -b on the 100,000-line program, end to end
#
# Usage: bench/blockly.sh [BUILD_DIR]
#   BUILD_DIR  the build directory holding src/orvel and bench/bench_blockly
#              (default: build); nothing is built
# Environment: RUNS (timed runs of the command, default 5).
#
# Figures are processor time (user + system), which other work on a shared
# machine disturbs less than wall time; wall time is shown beside it. orvel's
# parse tables come from a warm cache in a temporary directory.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/args.sh"
build_dir_arg "$@"
runs=${RUNS:-5}
orvel=$build/src/orvel
bench=$build/bench/bench_blockly

[[ -x $orvel ]] || { echo "bench/blockly.sh: no orvel binary at $orvel (build it first)" >&2; exit 1; }
[[ -x $bench ]] || { echo "bench/blockly.sh: no $bench (build the target bench_blockly)" >&2; exit 1; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench/blockly.sh: RUNS must be a positive number" >&2; exit 1; }
[[ -n ${EPOCHREALTIME:-} ]] || { echo "bench/blockly.sh: needs bash 5 (EPOCHREALTIME)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache

# ---- in-process ----------------------------------------------------------------

"$bench" --benchmark_format=csv >"$work/bench.csv" 2>/dev/null
echo "in-process (bench_blockly, processor time; wall time in brackets)"
awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i; next }
    # "BM_BlocklyChain/STATEMENTS/iterations:N" rows: cpu_time, and the
    # document bytes per statement (one per line): bytes per second over
    # lines per second.
    $1 ~ /^"BM_BlocklyChain\/[0-9]+(\/iterations:[0-9]+)?"$/ {
        name = $1; gsub(/"/, "", name)
        split(name, part, "/")
        s = part[2] + 0
        chain_cpu[s] = $4; chain_bytes[s] = $(column["bytes_per_second"]) / $(column["\"lines/s\""])
        if (m == 0 || s < chain_small) chain_small = s
        if (s > chain_large) chain_large = s
        m++
        next
    }
    # "BM_Kind/LINES/iterations:N" rows: iterations, real_time, cpu_time in ms.
    $1 ~ /^"BM_(FrontEnd|Blockly)\/[0-9]+(\/iterations:[0-9]+)?"$/ {
        name = $1; gsub(/"/, "", name)
        split(name, part, "/")
        kind = part[1]; lines = part[2] + 0
        cpu[kind, lines] = $4; wall[kind, lines] = $3
        if (!(lines in seen)) { seen[lines] = 1; sizes[++n] = lines }
    }
    END {
        if (n == 0) { print "bench/blockly.sh: no results from bench_blockly" > "/dev/stderr"; exit 1 }
        printf "  %9s  %22s  %22s  %14s\n", "lines", "front end lines/s", "-b lines/s", "-b / front end"
        for (i = 1; i <= n; i++) {
            l = sizes[i]
            f = cpu["BM_FrontEnd", l]; b = cpu["BM_Blockly", l]
            printf "  %9d  %10.0f [%9.0f]  %10.0f [%9.0f]  %8.1f times\n", l, l / (f / 1e3),
                l / (wall["BM_FrontEnd", l] / 1e3), l / (b / 1e3), l / (wall["BM_Blockly", l] / 1e3), b / f
        }
        small = sizes[1]; large = sizes[n]
        g = (cpu["BM_Blockly", large] / large) / (cpu["BM_Blockly", small] / small)
        gf = (cpu["BM_FrontEnd", large] / large) / (cpu["BM_FrontEnd", small] / small)
        printf "growth      -b time per line at %d lines over %d lines: %4.2f (goal <= 1.5: %s); front end: %4.2f\n",
            large, small, g, (g <= 1.5 ? "ok" : "MISSED"), gf
        if (m == 0) { print "bench/blockly.sh: no chain results from bench_blockly" > "/dev/stderr"; exit 1 }
        ct = (chain_cpu[chain_large] / chain_large) / (chain_cpu[chain_small] / chain_small)
        cb = chain_bytes[chain_large] / chain_bytes[chain_small]
        printf "chain       -b per statement at %d statements over %d: time %4.2f (goal <= 1.5: %s), bytes %4.2f (goal <= 1.05: %s; %.0f bytes per statement)\n",
            chain_large, chain_small, ct, (ct <= 1.5 ? "ok" : "MISSED"), cb, (cb <= 1.05 ? "ok" : "MISSED"),
            chain_bytes[chain_large]
    }' "$work/bench.csv"

# ---- the command ---------------------------------------------------------------

prog=$work/prog.ov
"$bench" --write-program "$prog" 100000
lines=$(wc -l <"$prog")
"$orvel" -b "$prog" >/dev/null  # fills the table cache; fails loudly if -b refuses the program

timefile=$work/time
wall=() cpu=()
for ((i = 0; i < runs; i++)); do
    TIMEFORMAT='%3U %3S'
    start=${EPOCHREALTIME/./}
    { time "$orvel" -b "$prog" >/dev/null 2>&1 </dev/null; } 2>"$timefile"
    end=${EPOCHREALTIME/./}
    read -r user sys <"$timefile"
    user=${user/./} sys=${sys/./}
    wall+=($((end - start)))
    cpu+=($(((10#$user + 10#$sys) * 1000)))
done
median() {
    printf '%s\n' "$@" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
awk -v n="$lines" -v w="$(median "${wall[@]}")" -v c="$(median "${cpu[@]}")" -v runs="$runs" 'BEGIN {
    printf "command     orvel -b on %d lines: %.0f ms processor time (%.0f lines/s), %.0f ms wall (%.0f lines/s); median of %d\n",
        n, c / 1e3, n / (c / 1e6), w / 1e3, n / (w / 1e6), runs
}'
