#!/usr/bin/env bash
# Sets up a Debian 12 machine for orvel, builds it, and then either installs
# it and runs an example program ("run") or runs the whole test suite ("test").
#   scripts/setup.sh run     install missing packages, build the command and its language
#                            server alone, install them, run examples/hello.ov
#   scripts/setup.sh test    install missing packages and the test tooling, build everything
#                            (tests and benchmarks too), run every test, then each fuzz
#                            harness for a minute (tests/fuzz/run.sh), then the command-line
#                            and runtime tests against a build with AddressSanitizer and
#                            UBSan (tests/sanitize/run.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-run}"
case "$mode" in
  run|test) ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

# Debian packages: the toolchain and the libraries the command links, and
# for the tests the test and benchmark libraries and what the tests drive:
# tmux (the interactive loop on a terminal), groff and man (the manual page),
# dpkg-dev (the Debian package), Node.js and npm (the editor grammar and
# Blockly, below), chromium (Blockly's rendered editor), clang with its
# libFuzzer and sanitizer runtimes and llvm's symbolizer for their reports
# (the fuzz build; clang 16, as clang 14 lacks C++20 features the code uses),
# the host's own test suite, which -s converts as a corpus, and valgrind,
# whose instruction counts bench/run.sh gives for the start-up rows.
packages=(
  cmake g++ make pkg-config
  python3.11 libpython3.11-dev pybind11-dev
  libpcre2-dev nlohmann-json3-dev libssl-dev libedit-dev
)
if [ "$mode" = test ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev)
  packages+=(tmux groff-base man-db dpkg-dev chromium clang-16 libclang-rt-16-dev llvm-16 libpython3.11-testsuite valgrind)
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tests' npm packages come from the committed manifest and lock file and
# are installed outside the source tree, where the test build looks for them.
npm_dir="${ORVEL_NPM_DIR:-$HOME/.cache/orvel/npm}"
if [ "$mode" = test ]; then
  mkdir -p "$npm_dir"
  if ! cmp -s tests/npm/package-lock.json "$npm_dir/package-lock.json" || [ ! -d "$npm_dir/node_modules" ]; then
    cp tests/npm/package.json tests/npm/package-lock.json "$npm_dir/"
    (cd "$npm_dir" && npm ci --no-audit --no-fund --ignore-scripts)
  fi
fi

# The run mode configures the build without the tests and benchmarks (their
# libraries are not installed then) and builds only the command and the
# language server: installing takes them, their manual pages and the
# command's completion, nothing else. The
# test mode switches them on again in the same build directory.
jobs="$(nproc)"
if [ "$mode" = test ]; then with_tests=ON; else with_tests=OFF; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE=/usr/bin/python3.11 \
  -DORVEL_BUILD_TESTS="$with_tests" -DORVEL_BUILD_BENCH="$with_tests" \
  -DORVEL_NODE_MODULES="$npm_dir/node_modules"

case "$mode" in
  run)
    cmake --build build -j "$jobs" --target orvel orvel-lsp
    cmake --install build
    orvel examples/hello.ov
    ;;
  test)
    cmake --build build -j "$jobs"
    ctest --test-dir build --output-on-failure -j "$jobs"
    tests/fuzz/run.sh 60
    tests/sanitize/run.sh
    ;;
esac
