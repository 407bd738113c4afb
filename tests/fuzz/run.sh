#!/usr/bin/env bash
# Runs each fuzz harness for the given number of seconds and fails when one
# of them finds a fault (a crash, a sanitizer finding, an uncaught exception,
# a hang or unbounded memory); the input that shows it is left in the
# harness's directory under <build>/fuzz and its log is printed.
#   tests/fuzz/run.sh <seconds>
# The fuzz build (ORVEL_FUZZ, directory $ORVEL_FUZZ_BUILD, default build-fuzz)
# is configured with clang ($CXX, else the newest clang++ found) when it does
# not exist yet, and brought up to date on every run. The corpora grow there
# from run to run; the front end's is seeded with tests/fuzz/seeds and the
# examples.
set -euo pipefail
cd "$(dirname "$0")/../.."

usage() { echo "usage: $0 <seconds>" >&2; exit 2; }
[ $# -eq 1 ] || usage
seconds="$1"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || usage

build="${ORVEL_FUZZ_BUILD:-build-fuzz}"
harnesses=(fuzz_frontend fuzz_cache fuzz_lsp_reader)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cxx="${CXX:-}"
  if [ -z "$cxx" ]; then
    for c in clang++-16 clang++; do
      if command -v "$c" >/dev/null; then cxx="$c"; break; fi
    done
  fi
  [ -n "$cxx" ] || { echo "$0: no clang++ found" >&2; exit 1; }
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build" -DORVEL_FUZZ=ON -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
fi
cmake --build "$build" -j "$(nproc)" --target "${harnesses[@]}"

work="$build/fuzz"
mkdir -p "$work"
# The harnesses build orvel's tables and keep them in a table cache of their
# own, not in the user's.
export XDG_CACHE_HOME="$(cd "$work" && pwd)/cache-home"
# A parse runs where a deep tree has room (far more under AddressSanitizer):
# with a stack limit this large that is the main thread, not a new thread for
# every input.
ulimit -s 262144 2>/dev/null || true
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_stack_use_after_return=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
for s in llvm-symbolizer-16 llvm-symbolizer; do
  if command -v "$s" >/dev/null && "$s" --version >/dev/null 2>&1; then
    export ASAN_SYMBOLIZER_PATH="$(command -v "$s")"
    break
  fi
done

mkdir -p "$work/fuzz_frontend/corpus" "$work/fuzz_cache/corpus" "$work/fuzz_lsp_reader/corpus"
for f in tests/fuzz/seeds/*.ov; do cp "$f" "$work/fuzz_frontend/corpus/seed-${f##*/}"; done
for f in tests/fuzz/seeds/lsp/*; do cp "$f" "$work/fuzz_lsp_reader/corpus/seed-${f##*/}"; done
for f in examples/*.ov; do cp "$f" "$work/fuzz_frontend/corpus/example-${f##*/}"; done

status=0
for h in "${harnesses[@]}"; do
  dir="$work/$h"
  echo "== $h for $seconds s"
  rm -f "$dir"/crash-* "$dir"/timeout-* "$dir"/oom-* "$dir"/leak-*
  # -timeout: seconds one input may take; -rss_limit_mb: memory the
  # process may hold.
  if "$build/tests/fuzz/$h" "$dir/corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$dir/" >"$dir/log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$dir/log" || true
  else
    status=1
    echo "$h found a fault:"
    # The report's first lines and its summary; the whole of it is in the log.
    grep -m1 -A16 -E 'ERROR:|runtime error|terminate called|^fuzz_' "$dir/log" | cut -c1-240 || true
    grep -E '^SUMMARY|Test unit written' "$dir/log" || true
    echo "(whole log: $dir/log)"
  fi
done
exit "$status"
