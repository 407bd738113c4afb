#!/usr/bin/env bash
# Run-side benchmarks of the built orvel command, each measured side by side
# with the same CPython (/usr/bin/python3.11) in one run, as ratios against
# their goals:
#
#   start-up    orvel -e 'x = 1'  against  python3.11 -c 'x = 1'          (goal <= 0.9)
#   version     orvel -v  against  /bin/true                              (goal <= 1.3)
#   memory      peak resident memory of orvel -p on the 100,000-line
#               program, less that of a one-line program, per line        (goal <= 0.5 KiB)
#   program     a generated 100,000-line program, no compiled-code cache,
#               against  python3.11 running its Python twin from source   (goal <= 0.85)
#   program again  the same program with the compiled-code cache filled
#               against  python3.11 running its twin from source          (goal <= 0.15)
#   using       a program that only does `using` of a generated 10,000-line
#               module, no compiled-code cache  against  python3.11 importing
#               the module's twin without a .pyc                          (goal <= 1.0)
#   using again the same, second run (compiled-code cache filled)  against
#               python3.11 importing with its .pyc                        (goal <= 1.5)
#   division    `i / 7 + i % 13` in a loop in a function  against  the
#               same with // and % in python3.11                          (goal <= 1.15)
#   arithmetic  bench/data/arith.ov (the same at the top level)  against
#               bench/data/arith.py                                       (goal <= 1.5)
#
# The two start-up rows also give the instructions each command executes,
# counted by callgrind (valgrind), which stay the same on a busy machine where
# times do not.
#
# Usage: bench/run.sh [BUILD_DIR]
#   BUILD_DIR  the build directory holding src/orvel (default: build); nothing is built
# Environment: RUNS (timed runs per command of the short rows, default 20),
# BIG_RUNS (timed runs of the program rows, default 5), LINES (lines of the
# generated program, default 100000; the module has a tenth of them),
# BEFORE (the build directory of another orvel, such as a build of the main
# branch: every row is measured for it first, as "before", and then for
# BUILD_DIR, as "after").
#
# The two commands of a pair run alternately, so that both see the same load.
# Each figure is the median of the runs: the wall time, which the goals are
# about, and the processor time (user + system), which other work on the
# machine disturbs less. orvel's parse tables come from a warm cache in a
# temporary directory (an untimed run fills it). The programs come from
# bench/gen_program.sh.
set -euo pipefail
# The .pyc of the second `using` row is written by python3.11 itself.
unset PYTHONDONTWRITEBYTECODE

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/args.sh"
build_dir_arg "$@"
runs=${RUNS:-20}
big_runs=${BIG_RUNS:-5}
lines=${LINES:-100000}
[[ -d $build ]] || { echo "bench/run.sh: no build directory $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
python=/usr/bin/python3.11

# The binaries measured, each with its label: "before" (BEFORE) and "after".
labels=() binaries=()
if [[ -n ${BEFORE:-} ]]; then
    [[ -d $BEFORE ]] || { echo "bench/run.sh: no build directory $BEFORE (BEFORE)" >&2; exit 1; }
    labels+=(before) binaries+=("$(cd "$BEFORE" && pwd)/src/orvel")
    labels+=(after)
else
    labels+=("")
fi
binaries+=("$build/src/orvel")
for bin in "${binaries[@]}"; do
    [[ -x $bin ]] || { echo "bench/run.sh: no orvel binary at $bin (build it first)" >&2; exit 1; }
done
[[ -x $python ]] || { echo "bench/run.sh: $python is missing" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "bench/run.sh: /usr/bin/time (GNU time) is missing" >&2; exit 1; }
for n in "$runs" "$big_runs" "$lines"; do
    [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "bench/run.sh: RUNS, BIG_RUNS and LINES must be positive numbers" >&2; exit 1; }
done
[[ -n ${EPOCHREALTIME:-} ]] || { echo "bench/run.sh: needs bash 5 (EPOCHREALTIME)" >&2; exit 1; }
command -v valgrind >/dev/null ||
    echo "bench/run.sh: valgrind is missing: the start-up rows come without instruction counts" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
timefile=$work/time
code_cache=$XDG_CACHE_HOME/orvel

# ---- the programs ------------------------------------------------------------

"$here/gen_program.sh" "$lines" "$work/program.ov" "$work/program.py"
mkdir "$work/using"
"$here/gen_program.sh" $((lines / 10)) "$work/using/mod.ov" "$work/using/mod.py"
echo 'using mod' >"$work/using/main.ov"
echo 'import mod' >"$work/using/main.py"
echo 'x = 1' >"$work/small.ov"
cat >"$work/division.ov" <<'EOF'
func main() {
  total = 0
  for i in 0 ..< 1000000 {
    total += i / 7 + i % 13
  }
  println(total)
}
main()
EOF
cat >"$work/division.py" <<'EOF'
def main():
    total = 0
    for i in range(0, 1000000):
        total += i // 7 + i % 13
    print(total)
main()
EOF

# ---- timing ------------------------------------------------------------------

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

# pair NAME GOAL N -- A... -- B...: runs A and B alternately N times each and
# prints their medians and the ratio A / B against the goal. The commands
# run in the directory $dir (default: the work directory); the shell command
# $prep_a, when set, runs untimed before each run of A.
pair() {
    local name=$1 goal=$2 n=$3
    shift 4
    local a=() b=()
    while [[ $1 != -- ]]; do a+=("$1"); shift; done
    shift
    b=("$@")
    (
        cd "${dir:-$work}"
        eval "${prep_a:-}"
        "${a[@]}" >/dev/null 2>&1 </dev/null || true  # warm-up, untimed
        "${b[@]}" >/dev/null 2>&1 </dev/null || true
        local wa=() wb=() ca=() cb=() i
        for ((i = 0; i < n; i++)); do
            wall=() cpu=()
            eval "${prep_a:-}"
            measure "${a[@]}"
            measure "${b[@]}"
            wa+=("${wall[0]}") wb+=("${wall[1]}") ca+=("${cpu[0]}") cb+=("${cpu[1]}")
        done
        awk -v n="$name" -v g="$goal" -v wa="$(median "${wa[@]}")" -v wb="$(median "${wb[@]}")" \
            -v ca="$(median "${ca[@]}")" -v cb="$(median "${cb[@]}")" 'BEGIN {
            r = wa / wb
            printf "%-20s wall: orvel %8.2f ms, reference %8.2f ms, ratio %5.2f (goal <= %s: %s)", n, wa / 1e3, wb / 1e3, r, g, (r <= g ? "ok" : "MISSED")
            printf "   cpu: %8.2f ms / %8.2f ms, ratio %5.2f\n", ca / 1e3, cb / 1e3, (cb > 0 ? ca / cb : 0)
        }'
    )
}

# Peak resident memory of a command in KiB.
peak_kib() {
    /usr/bin/time -f '%M' -o "$timefile" "$@" >/dev/null 2>&1 </dev/null ||
        { echo "bench/run.sh: command failed: $*" >&2; exit 1; }
    tail -n 1 "$timefile"
}

# Instructions that a command executes (callgrind's count), or "-" without
# valgrind.
instructions() {
    command -v valgrind >/dev/null || { echo -; return; }
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$work/callgrind" "$@" \
        >/dev/null 2>&1 </dev/null || { echo "bench/run.sh: command failed under valgrind: $*" >&2; exit 1; }
    awk '/Collected :/ { print $NF }' "$work/callgrind"
}

# count NAME -- A... -- B...: the instructions of A and of B and their ratio
# (the goals are about time: the counts show where a change went when the
# times are too noisy to tell).
count() {
    local name=$1
    shift 2
    local a=()
    while [[ $1 != -- ]]; do a+=("$1"); shift; done
    shift
    local ia ib
    ia=$(cd "$work" && instructions "${a[@]}")
    ib=$(cd "$work" && instructions "$@")
    [[ $ia == - ]] && return
    awk -v n="$name" -v a="$ia" -v b="$ib" 'BEGIN {
        printf "%-20s instructions: orvel %12d, reference %12d, ratio %5.2f\n", n, a, b, a / b
    }'
}

# rows LABEL ORVEL: every row for the orvel binary ORVEL, each named with LABEL.
rows() {
    local label=${1:+$1 } orvel=$2
    echo "${1:+$1: }orvel: $orvel   reference: $python   runs per command: $runs ($big_runs for the program; medians)"
    rm -rf "$XDG_CACHE_HOME"
    "$orvel" -e 'x = 1' >/dev/null 2>&1  # fills the table cache
    pair "${label}start-up" 0.9 "$runs" -- "$orvel" -e 'x = 1' -- "$python" -c 'x = 1'
    count "${label}start-up" -- "$orvel" -e 'x = 1' -- "$python" -c 'x = 1'
    pair "${label}version" 1.3 "$runs" -- "$orvel" -v -- /bin/true
    count "${label}version" -- "$orvel" -v -- /bin/true

    local empty full
    empty=$(peak_kib "$orvel" -p "$work/small.ov")
    full=$(peak_kib "$orvel" -p "$work/program.ov")
    awk -v name="${label}memory" -v e="$empty" -v f="$full" -v n="$lines" 'BEGIN {
        per = (f - e) / n
        printf "%-20s orvel -p: %.1f MiB peak on %d lines (%.1f MiB on one line), %.2f KiB a line (goal <= 0.5 KiB: %s)\n", name, f / 1024, n, e / 1024, per, (per <= 0.5 ? "ok" : "MISSED")
    }'

    prep_a="rm -rf '$code_cache'" \
        pair "${label}program" 0.85 "$big_runs" -- "$orvel" "$work/program.ov" -- "$python" "$work/program.py"
    # The untimed warm-up run of the pair fills the compiled-code cache.
    rm -rf "$code_cache"
    pair "${label}program again" 0.15 "$big_runs" -- "$orvel" "$work/program.ov" -- "$python" "$work/program.py"
    rm -rf "$work/using/__pycache__"
    dir=$work/using prep_a="rm -rf '$code_cache'" \
        pair "${label}using" 1.0 "$runs" -- "$orvel" main.ov -- env PYTHONDONTWRITEBYTECODE=1 "$python" -B main.py
    (cd "$work/using" && "$python" main.py >/dev/null 2>&1 </dev/null)  # writes the .pyc
    [[ -d $work/using/__pycache__ ]] || { echo "bench/run.sh: python3.11 wrote no .pyc" >&2; exit 1; }
    dir=$work/using pair "${label}using again" 1.5 "$runs" -- "$orvel" main.ov -- "$python" main.py
    pair "${label}division" 1.15 "$runs" -- "$orvel" "$work/division.ov" -- "$python" "$work/division.py"
    pair "${label}arithmetic" 1.5 "$runs" -- "$orvel" "$here/data/arith.ov" -- "$python" "$here/data/arith.py"
}

for i in "${!binaries[@]}"; do
    rows "${labels[$i]}" "${binaries[$i]}"
done
