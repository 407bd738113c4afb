#!/usr/bin/env bash
# The host-source printer end to end, in one run:
#
#   orvel -p prog.ov   against   python3.11 reading and printing the program's
#   Python twin (ast.parse + ast.unparse, written to standard output)
#
# on the generated program of about 100,000 lines (bench/orvel_program.h,
# written out by bench_print_python). The twin is orvel's own -p output. Goal:
# orvel at most 0.25 times the host's wall time. Then the printer alone
# (Google Benchmark BM_PrintPython: CodeGen over the parsed tree) in lines per
# second.
#
# Usage: bench/print_python.sh [BUILD_DIR]
#   BUILD_DIR  the build directory holding src/orvel and bench/bench_print_python
#              (default: build); nothing is built
# Environment: RUNS (timed runs per command, default 10).
#
# The two commands run alternately, so that both see the same load; each
# figure is the median of RUNS runs, wall time and processor time (user +
# system). orvel's parse tables, and the program's compiled code (-p compiles
# the program as a run does, through the compiled-code cache), come from warm
# caches in a temporary directory (an untimed run fills them; with
# PYTHONDONTWRITEBYTECODE set no code is cached and every run compiles).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/args.sh"
build_dir_arg "$@"
runs=${RUNS:-10}
orvel=$build/src/orvel
writer=$build/bench/bench_print_python
python=/usr/bin/python3.11

[[ -x $orvel ]] || { echo "bench/print_python.sh: no orvel binary at $orvel (build it first)" >&2; exit 1; }
[[ -x $writer ]] || { echo "bench/print_python.sh: no $writer (build the target bench_print_python)" >&2; exit 1; }
[[ -x $python ]] || { echo "bench/print_python.sh: $python is missing" >&2; exit 1; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench/print_python.sh: RUNS must be a positive number" >&2; exit 1; }
[[ -n ${EPOCHREALTIME:-} ]] || { echo "bench/print_python.sh: needs bash 5 (EPOCHREALTIME)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
timefile=$work/time
prog=$work/prog.ov
twin=$work/twin.py

"$writer" --write-program "$prog" 100000
"$orvel" -p "$prog" >"$twin"  # also fills the table cache
"$python" -c 'import ast, sys; ast.parse(open(sys.argv[1]).read())' "$twin" ||
    { echo "bench/print_python.sh: the host cannot read orvel's -p output" >&2; exit 1; }
unparse='import ast, sys; sys.stdout.write(ast.unparse(ast.parse(open(sys.argv[1]).read())))'

# measure CMD...: one run; appends its wall and processor times (microseconds)
# to the arrays wall and cpu. A failing command stops the run.
measure() {
    local TIMEFORMAT='%3U %3S' start end user sys
    start=${EPOCHREALTIME/./}
    if ! { time "$@" >/dev/null 2>&1 </dev/null; } 2>"$timefile"; then
        echo "bench/print_python.sh: command failed: $*" >&2
        exit 1
    fi
    end=${EPOCHREALTIME/./}
    read -r user sys <"$timefile"
    user=${user/./} sys=${sys/./}
    wall+=($((end - start)))
    cpu+=($(((10#$user + 10#$sys) * 1000)))
}

median() {
    printf '%s\n' "$@" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

wa=() wb=() ca=() cb=()
for ((i = 0; i < runs; i++)); do
    wall=() cpu=()
    measure "$orvel" -p "$prog"
    measure "$python" -c "$unparse" "$twin"
    wa+=("${wall[0]}") wb+=("${wall[1]}") ca+=("${cpu[0]}") cb+=("${cpu[1]}")
done

echo "program: $(wc -l <"$prog") lines of orvel, twin $(wc -l <"$twin") lines of Python; runs per command: $runs (alternating, medians)"
awk -v wa="$(median "${wa[@]}")" -v wb="$(median "${wb[@]}")" \
    -v ca="$(median "${ca[@]}")" -v cb="$(median "${cb[@]}")" 'BEGIN {
    r = wa / wb
    printf "orvel -p      wall %8.1f ms   cpu %8.1f ms\n", wa / 1e3, ca / 1e3
    printf "parse+unparse wall %8.1f ms   cpu %8.1f ms  (python3.11 ast.parse + ast.unparse)\n", wb / 1e3, cb / 1e3
    printf "ratio         wall %8.3f      cpu %8.3f     (goal <= 0.25: %s)\n", r, (cb > 0 ? ca / cb : 0), (r <= 0.25 ? "ok" : "MISSED")
}'

# The printer alone, in lines per second.
"$writer" --benchmark_filter='^BM_PrintPython$' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | awk '/^BM_PrintPython_median/ {
        for (i = 1; i <= NF; i++) if ($i ~ /^lines\/s=/) { v = $i; sub(/lines\/s=/, "", v) }
        printf "printer alone (CodeGen over the parsed tree): %s ms per program, %s lines/s (median of 5)\n", $2, v
    }'
