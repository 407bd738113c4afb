#!/usr/bin/env bash
# Long string literals through the token dump of the built orvel command:
# `orvel -T` on a file holding one literal of SMALL MB and of LARGE MB, each
# in three forms: closed ("..."), closed only by an escaped quote before the
# line's end ('...\'), and left open ("... and a line feed, a lexing error).
# For each form it prints the median wall time and peak resident memory of
# RUNS runs, and two ratios against their goals:
#
#   time     seconds per megabyte at LARGE against at SMALL      (goal <= 1.5:
#            the time grows linearly with the literal)
#   memory   peak memory growth from SMALL to LARGE, per megabyte of literal
#            added                                                (goal <= 1.5:
#            the file's text held about once, nothing per character beside it)
#
# Usage: bench/long_literal.sh [BUILD_DIR]
#   BUILD_DIR  the build directory holding src/orvel (default: build); nothing is built
# Environment: RUNS (default 5), SMALL (default 4), LARGE (default 64).
set -euo pipefail

build=${1:-build}
case $build in -h | --help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
runs=${RUNS:-5}
small=${SMALL:-4}
large=${LARGE:-64}
orvel=$build/src/orvel

[[ -x $orvel ]] || { echo "bench/long_literal.sh: no orvel binary at $orvel (build it first)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "bench/long_literal.sh: /usr/bin/time (GNU time) is missing" >&2; exit 1; }
for n in "$runs" "$small" "$large"; do
    [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "bench/long_literal.sh: RUNS, SMALL and LARGE must be positive numbers" >&2; exit 1; }
done
((small < large)) || { echo "bench/long_literal.sh: SMALL must be less than LARGE" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
"$orvel" -e 'x = 1' >/dev/null 2>&1 || { echo "bench/long_literal.sh: $orvel -e 'x = 1' failed" >&2; exit 1; }

# write FILE MEGABYTES OPEN BODY CLOSE: OPEN, MEGABYTES of "a", BODY's tail
# and CLOSE, then a line feed.
write() {
    { printf 'x = %s' "$3"; head -c "$(($2 << 20))" /dev/zero | tr '\0' a; printf '%s\n' "$4"; } >"$1"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# measure FILE: "<median seconds> <median KiB>" of RUNS runs of orvel -T FILE.
measure() {
    local secs=() kib=() out
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f '%e %M' -o "$work/time" "$orvel" -T "$1" >/dev/null 2>&1 </dev/null || true
        read -r out rest < <(tail -n 1 "$work/time")
        secs+=("$out")
        kib+=("$rest")
    done
    echo "$(median "${secs[@]}") $(median "${kib[@]}")"
}

echo "orvel: $orvel   literal sizes: $small MB and $large MB   runs: $runs (medians)"
printf '%-10s %12s %12s %12s %12s %8s %8s\n' form "s@${small}MB" "s@${large}MB" "KiB@${small}MB" "KiB@${large}MB" time memory
status=0
for form in closed escaped open; do
    case $form in
    closed) open='"' close='"' ;;
    escaped) open="'" close="\\'" ;;
    open) open='"' close='' ;;
    esac
    write "$work/small.ov" "$small" "$open" "$close"
    write "$work/large.ov" "$large" "$open" "$close"
    read -r ts ms <<<"$(measure "$work/small.ov")"
    read -r tl ml <<<"$(measure "$work/large.ov")"
    read -r tr mr ok <<<"$(awk -v ts="$ts" -v tl="$tl" -v ms="$ms" -v ml="$ml" -v s="$small" -v l="$large" 'BEGIN {
        if (ts < 0.01) ts = 0.01
        t = (tl / l) / (ts / s)
        m = (ml - ms) / 1024 / (l - s)
        printf "%.2f %.2f %d\n", t, m, (t <= 1.5 && m <= 1.5)
    }')"
    printf '%-10s %12s %12s %12s %12s %8s %8s\n' "$form" "$ts" "$tl" "$ms" "$ml" "$tr" "$mr"
    ((ok)) || status=1
done
echo "goals: time <= 1.5, memory <= 1.5"
exit $status
