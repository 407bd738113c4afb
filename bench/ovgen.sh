#!/usr/bin/env bash
# orvel -s (host source into orvel source) through the built command, side by
# side with the same CPython (/usr/bin/python3.11) parsing the same text:
#
#   convert    orvel -s corpus.py  against  python3.11 doing ast.parse of
#              corpus.py in one run                              (goal: ratio <= 1.3)
#   in-process bench_ovgen's two steps on the same text (parse with the bridge,
#              printing), when BUILD_DIR/bench/bench_ovgen exists
#
# The corpus is a concatenation of standard-library modules that parse as one
# file: modules of /usr/lib/python3.11 in name order that orvel -s converts on
# their own and that hold no `from __future__` (which must come first in a
# file), up to 100,000 lines.
#
# Usage: bench/ovgen.sh [BUILD_DIR]
#   BUILD_DIR  the build directory holding src/orvel (default: build); nothing is built
# Environment: RUNS (timed runs per command, default 7).
#
# The two commands run alternately, so that both see the same load; each
# figure is the median of RUNS runs (wall time, which the goal is about, and
# processor time). orvel's parse tables come from a warm cache in a temporary
# directory.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/args.sh"
build_dir_arg "$@"
runs=${RUNS:-7}
orvel=$build/src/orvel
python=/usr/bin/python3.11
stdlib=/usr/lib/python3.11

[[ -x $orvel ]] || { echo "bench/ovgen.sh: no orvel binary at $orvel (build it first)" >&2; exit 1; }
[[ -x $python ]] || { echo "bench/ovgen.sh: $python is missing" >&2; exit 1; }
[[ -d $stdlib ]] || { echo "bench/ovgen.sh: $stdlib is missing" >&2; exit 1; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench/ovgen.sh: RUNS must be a positive number" >&2; exit 1; }
[[ -n ${EPOCHREALTIME:-} ]] || { echo "bench/ovgen.sh: needs bash 5 (EPOCHREALTIME)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
corpus=$work/corpus.py
timefile=$work/time

# ---- the corpus --------------------------------------------------------------

lines=0
while IFS= read -r -d '' file; do
    grep -q 'from __future__' "$file" && continue
    "$orvel" -s "$file" >/dev/null 2>"$work/err" || continue
    [[ -s $work/err ]] && continue
    cat "$file" >>"$corpus"
    echo >>"$corpus"
    lines=$(wc -l <"$corpus")
    ((lines >= 100000)) && break
done < <(find "$stdlib" -name '*.py' -size +0 -print0 | sort -z)
"$orvel" -s "$corpus" >"$work/out" 2>"$work/err"
if [[ -s $work/err ]]; then
    echo "bench/ovgen.sh: the corpus does not convert: $(cat "$work/err")" >&2
    exit 1
fi

# ---- timing ------------------------------------------------------------------

# measure CMD...: one run; appends its wall time and processor time (both in
# microseconds) to the arrays wall and cpu. A failing command stops the run.
measure() {
    local TIMEFORMAT='%3U %3S' start end user sys
    start=${EPOCHREALTIME/./}
    if ! { time "$@" >/dev/null 2>&1 </dev/null; } 2>"$timefile"; then
        echo "bench/ovgen.sh: command failed: $*" >&2
        exit 1
    fi
    end=${EPOCHREALTIME/./}
    read -r user sys <"$timefile"  # seconds with three decimals
    user=${user/./} sys=${sys/./}
    wall+=($((end - start)))
    cpu+=($(((10#$user + 10#$sys) * 1000)))
}

median() {
    printf '%s\n' "$@" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

parse='import ast, sys
with open(sys.argv[1], encoding="utf-8") as f:
    ast.parse(f.read(), sys.argv[1])'

echo "orvel: $orvel   corpus: $lines lines of $stdlib   runs per command: $runs (medians)"
"$orvel" -s "$corpus" >/dev/null 2>&1  # warm-up, untimed
"$python" -c "$parse" "$corpus" >/dev/null 2>&1
wa=() wb=() ca=() cb=()
for ((i = 0; i < runs; i++)); do
    wall=() cpu=()
    measure "$orvel" -s "$corpus"
    measure "$python" -c "$parse" "$corpus"
    wa+=("${wall[0]}") wb+=("${wall[1]}") ca+=("${cpu[0]}") cb+=("${cpu[1]}")
done
awk -v n="$lines" -v wa="$(median "${wa[@]}")" -v wb="$(median "${wb[@]}")" \
    -v ca="$(median "${ca[@]}")" -v cb="$(median "${cb[@]}")" 'BEGIN {
    r = wa / wb
    printf "convert     wall: orvel -s %7.1f ms, ast.parse %7.1f ms, ratio %4.2f (goal <= 1.3: %s)\n", wa / 1e3, wb / 1e3, r, (r <= 1.3 ? "ok" : "MISSED")
    printf "            cpu:  orvel -s %7.1f ms, ast.parse %7.1f ms, ratio %4.2f\n", ca / 1e3, cb / 1e3, (cb > 0 ? ca / cb : 0)
    printf "            orvel -s: %.0f lines/s (wall)\n", n / (wa / 1e6)
}'

if [[ -x $build/bench/bench_ovgen ]]; then
    echo "in-process (bench_ovgen on the same corpus):"
    OVGEN_CORPUS=$corpus "$build/bench/bench_ovgen" --benchmark_min_time=1 --benchmark_color=false 2>/dev/null |
        sed 's/\x1b\[[0-9;]*m//g' | awk '/^BM_/ { print "  " $0 }'
fi
