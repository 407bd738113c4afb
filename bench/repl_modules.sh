#!/usr/bin/env bash
# Module loading and tasks, measured through the built orvel command side by
# side with the same CPython (/usr/bin/python3.11):
#
#   using      a program that only does `using mod` of a 1,000-line orvel module,
#              less an empty program, against python3.11 -B importing the same
#              module written in Python from source (no .pyc, PYTHONDONTWRITEBYTECODE=1),
#              less python3.11 -c pass                          (goal: ratio <= 1.5)
#   tasks      a loop run in a spawned task (killable) against the same loop in
#              the main flow, each less an empty program        (goal: ratio <= 1.5)
#   in-process the same comparison from bench_runtime (BM_task_killable against
#              BM_main_untraced), when BUILD_DIR/bench/bench_runtime exists
#
# Usage: bench/repl_modules.sh [BUILD_DIR]
#   BUILD_DIR  the build directory holding src/orvel (default: build); nothing is built
# Environment: RUNS (timed runs per command, default 20).
#
# The commands of a comparison run alternately, so that they see the same
# load; each figure is the median wall time of RUNS runs (the ratio of the
# fastest runs follows, less disturbed by other work). The module files are
# generated into a temporary directory; orvel's parse tables come from a warm
# cache there (one untimed run fills it).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/args.sh"
build_dir_arg "$@"
runs=${RUNS:-20}
[[ -d $build ]] || { echo "bench/repl_modules.sh: no build directory $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
orvel=$build/src/orvel
python=/usr/bin/python3.11

[[ -x $orvel ]] || { echo "bench/repl_modules.sh: no orvel binary at $orvel (build it first)" >&2; exit 1; }
[[ -x $python ]] || { echo "bench/repl_modules.sh: $python is missing" >&2; exit 1; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench/repl_modules.sh: RUNS must be a positive number" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
export PYTHONDONTWRITEBYTECODE=1
cd "$work"

# ---- the files ---------------------------------------------------------------

# The module: 100 blocks of the same shape (functions with a loop, branches,
# a conditional expression, a list, a dictionary, strings and a call at the
# top level), 10 orvel lines each; the Python module says the same in Python.
for ((i = 0; i < 100; i++)); do
    cat <<EOF
func f_$i(a, b) {
  x = a + b * $i
  for k in 0 ..< 3 { x += k }
  if x > 10 {
    return x - 1
  } elif x < 0 { return 0 }
  return [x, "block $i", {"key": a, "other": b}]
}
func g_$i(s) { return s ? s + " and $i" : "none" }
v_$i = f_$i($i, 2)
EOF
done >mod.ov
for ((i = 0; i < 100; i++)); do
    cat <<EOF
def f_$i(a, b):
    x = a + b * $i
    for k in range(0, 3): x += k
    if x > 10:
        return x - 1
    elif x < 0: return 0
    return [x, "block $i", {"key": a, "other": b}]
def g_$i(s): return s + " and $i" if s else "none"
v_$i = f_$i($i, 2)
EOF
done >mod.py
echo "// nothing" >empty.ov
echo "using mod" >import.ov

# The same loop in the main flow and in a task.
loop='func work() {
  n = 0
  for i in 0 ..< 3000000 { n += i % 7 }
  return n
}'
printf '%s\nwork()\n' "$loop" >main_flow.ov
printf '%s\nt = spawn(work)\nt.join()\n' "$loop" >task.ov

# Each orvel file must run cleanly, and the module must have 1,000 lines.
for f in empty.ov import.ov main_flow.ov task.ov; do
    out=$("$orvel" "$f" 2>&1) || true
    [[ -z $out ]] || { echo "bench/repl_modules.sh: $f does not run cleanly: $out" >&2; exit 1; }
done
"$python" -B -c 'import mod' || exit 1
rm -rf __pycache__
[[ $(wc -l <mod.ov) -eq 1000 ]] || { echo "bench/repl_modules.sh: mod.ov is not 1,000 lines" >&2; exit 1; }

# ---- timing ------------------------------------------------------------------

# Wall time of one run of "$@" in nanoseconds.
time_once() {
    local start end
    start=$(date +%s%N)
    if ! "$@" >/dev/null 2>&1 </dev/null; then
        echo "bench/repl_modules.sh: command failed: $*" >&2
        exit 1
    fi
    end=$(date +%s%N)
    echo $((end - start))
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ms() { awk -v n="$1" 'BEGIN { printf "%.2f", n / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b <= 0) print "n/a"; else printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { if (r == "n/a") print "n/a"; else if (r <= g) print "met"; else print "NOT met" }'; }

# Runs the commands named by the arrays cmd_0 .. cmd_(n-1) alternately RUNS
# times; leaves the medians in med_0 .. med_(n-1).
measure() {
    local n=$1 i r
    for ((i = 0; i < n; i++)); do : >"t_$i"; done
    for ((r = 0; r < runs; r++)); do
        for ((i = 0; i < n; i++)); do
            local -n cmd="cmd_$i"
            time_once "${cmd[@]}" >>"t_$i"
            rm -rf __pycache__
        done
    done
    for ((i = 0; i < n; i++)); do
        printf -v "med_$i" '%s' "$(median <"t_$i")"
        printf -v "min_$i" '%s' "$(sort -n "t_$i" | head -1)"
    done
}
minus() { awk -v a="$1" -v b="$2" 'BEGIN { print a - b }'; }

echo "orvel: $orvel, $runs runs each"
echo

# using: 1,000-line module
cmd_0=("$orvel" empty.ov)
cmd_1=("$orvel" import.ov)
cmd_2=("$python" -c pass)
cmd_3=("$python" -B -c 'import mod')
measure 4
orvel_cost=$(minus "$med_1" "$med_0")
python_cost=$(minus "$med_3" "$med_2")
r=$(ratio "$orvel_cost" "$python_cost")
echo "using a 1,000-line module"
echo "  orvel   import $(ms "$med_1") ms - empty $(ms "$med_0") ms = $(ms "$orvel_cost") ms"
echo "  python  import $(ms "$med_3") ms - pass  $(ms "$med_2") ms = $(ms "$python_cost") ms"
echo "  ratio   $r (goal <= 1.5: $(verdict "$r" 1.5))"
echo "  from the fastest runs: orvel $(ms "$(minus "$min_1" "$min_0")") ms, python $(ms "$(minus "$min_3" "$min_2")") ms," \
    "ratio $(ratio "$(minus "$min_1" "$min_0")" "$(minus "$min_3" "$min_2")")"
echo

# tasks: the same loop in a task and in the main flow
cmd_0=("$orvel" empty.ov)
cmd_1=("$orvel" main_flow.ov)
cmd_2=("$orvel" task.ov)
measure 3
main_cost=$(minus "$med_1" "$med_0")
task_cost=$(minus "$med_2" "$med_0")
r=$(ratio "$task_cost" "$main_cost")
echo "a loop of 3,000,000 iterations"
echo "  main flow $(ms "$main_cost") ms, in a task $(ms "$task_cost") ms (each less an empty program, $(ms "$med_0") ms)"
echo "  ratio   $r (goal <= 1.5: $(verdict "$r" 1.5))"
echo "  from the fastest runs: ratio $(ratio "$(minus "$min_2" "$min_0")" "$(minus "$min_1" "$min_0")")"
echo

bench_runtime=$build/bench/bench_runtime
if [[ -x $bench_runtime ]]; then
    "$bench_runtime" --benchmark_filter='BM_main_untraced|BM_task_' --benchmark_format=csv 2>/dev/null >gbench.csv
    # name,iterations,real_time,cpu_time,time_unit,...
    main_rt=$(awk -F, '$1 == "\"BM_main_untraced\"" { print $3 }' gbench.csv)
    killable_rt=$(awk -F, '$1 ~ /^"BM_task_killable/ { print $3 }' gbench.csv)
    untraced_rt=$(awk -F, '$1 ~ /^"BM_task_untraced/ { print $3 }' gbench.csv)
    traced_rt=$(awk -F, '$1 ~ /^"BM_task_python_level_trace/ { print $3 }' gbench.csv)
    unit=$(awk -F, '$1 == "\"BM_main_untraced\"" { print $5 }' gbench.csv)
    r=$(ratio "$killable_rt" "$main_rt")
    echo "in process (bench_runtime, 10,000 iterations per loop, real time in $unit)"
    echo "  main flow $main_rt, killable task $killable_rt, plain host thread $untraced_rt, thread under a Python-level trace $traced_rt"
    echo "  ratio   killable task / main flow $r (goal <= 1.5: $(verdict "$r" 1.5))"
    echo "          killable task / plain host thread $(ratio "$killable_rt" "$untraced_rt")" \
        "(at 10,000 iterations a loop, starting and joining the thread weighs as much as the loop)"
else
    echo "in process: $bench_runtime is not built (cmake --build $build --target bench_runtime)"
fi
