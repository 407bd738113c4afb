#!/usr/bin/env bash
# The language server orvel-lsp on a generated 10,000-line document
# (bench/gen_program.sh), driven by a real client library
# (vscode-languageserver-protocol, bench/lsp_client.js):
#
#   diagnostics            a one-character edit inside a function, to the
#                          diagnostics published for it     (goal: <= 100 ms)
#   hover                  hover over a name                 (goal: <= 20 ms)
#   completion             completion after a letter         (goal: <= 20 ms)
#   completion after edit  the same sent right after an edit, before the
#                          edit's diagnostics                (goal: <= 20 ms)
#   memory                 the server's peak resident memory (goal: < 50 MB)
#
# Usage: bench/lsp.sh [BUILD_DIR]
#   BUILD_DIR  the build directory holding src/orvel-lsp (default: build); nothing is built
# Environment: RUNS (measured operations of each kind, default 20), LINES
# (lines of the document, default 10000), ORVEL_NODE_MODULES (the npm
# packages of the tests, default ~/.cache/orvel/npm/node_modules, which
# scripts/setup.sh test installs).
#
# Each operation starts after the server has gone idle (the work of the last
# one is done); the figures are the median and the lowest wall time the
# client sees, and the median of the server's own processor time, which other
# work on a shared machine disturbs less. The diagnostics wait for the
# server's quiet time after an edit (40 ms) by design. The parse tables come
# from a warm cache in a temporary directory.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/args.sh"
build_dir_arg "$@"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
runs=${RUNS:-20}
lines=${LINES:-10000}
modules=${ORVEL_NODE_MODULES:-$HOME/.cache/orvel/npm/node_modules}
server=$build/src/orvel-lsp

[[ -x $server ]] || { echo "bench/lsp.sh: no orvel-lsp at $server (build the target orvel-lsp)" >&2; exit 1; }
command -v node >/dev/null || { echo "bench/lsp.sh: node is not installed" >&2; exit 1; }
[[ -f $modules/vscode-languageserver-protocol/package.json ]] ||
    { echo "bench/lsp.sh: vscode-languageserver-protocol is not in $modules (scripts/setup.sh test installs it)" >&2; exit 1; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench/lsp.sh: RUNS must be a positive number" >&2; exit 1; }
[[ $lines =~ ^[1-9][0-9]*$ ]] || { echo "bench/lsp.sh: LINES must be a positive number" >&2; exit 1; }

server=$(cd "$(dirname "$server")" && pwd)/orvel-lsp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
"$here/gen_program.sh" "$lines" "$work/program.ov" "$work/program.py"

NODE_PATH=$modules node "$here/lsp_client.js" "$server" "$work/program.ov" "$runs" >"$work/figures"

printf '%-22s %10s %10s %10s %8s\n' "orvel-lsp, $(wc -l <"$work/program.ov") lines" "median ms" "min ms" "cpu ms" "goal"
while read -r name median min cpu; do
    case $name in
    open) printf '%-22s %10s %10s %10s %8s\n' "open (first analysis)" "$median" "$min" "-" "-" ;;
    diagnostics) printf '%-22s %10s %10s %10s %8s\n' "diagnostics after edit" "$median" "$min" "$cpu" "100" ;;
    hover) printf '%-22s %10s %10s %10s %8s\n' "hover" "$median" "$min" "$cpu" "20" ;;
    completion) printf '%-22s %10s %10s %10s %8s\n' "completion" "$median" "$min" "$cpu" "20" ;;
    completion-after-edit) printf '%-22s %10s %10s %10s %8s\n' "completion after edit" "$median" "$min" "$cpu" "20" ;;
    memory) printf '%-22s %10s %10s %10s %8s\n' "memory (MB)" "$((median / 1024))" "" "" "< 50"
            printf '%-22s %10s\n' "  resident at the end" "$((min / 1024))" ;;
    esac
done <"$work/figures"
