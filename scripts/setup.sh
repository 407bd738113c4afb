#!/usr/bin/env bash
# Sets up a Debian 12 machine for orvel, builds it, and then either runs an
# example program ("run") or the whole test suite ("test").
#   scripts/setup.sh run     install missing packages, build, install, run examples/hello.ov
#   scripts/setup.sh test    install missing packages and the test tooling, build, run every test,
#                            then each fuzz harness for a minute (tests/fuzz/run.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-run}"
case "$mode" in
  run|test) ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

# Debian packages: the toolchain and the libraries the build links (the test
# and benchmark libraries included, as the build makes both), and for the
# tests what they drive: tmux (the interactive loop on a terminal), groff and
# man (the manual page), dpkg-dev (the Debian package), Node.js and npm (the
# editor grammar and Blockly, below), clang with its libFuzzer and sanitizer
# runtimes and llvm's symbolizer for their reports (the fuzz build; clang 16,
# as clang 14 lacks C++20 features the code uses), and the host's own test
# suite, which -s converts as a corpus.
packages=(
  cmake g++ make pkg-config
  python3.11 libpython3.11-dev pybind11-dev
  libpcre2-dev nlohmann-json3-dev libssl-dev libedit-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
if [ "$mode" = test ]; then
  packages+=(tmux groff-base man-db dpkg-dev clang-16 libclang-rt-16-dev llvm-16 libpython3.11-testsuite)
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

jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE=/usr/bin/python3.11 \
  -DORVEL_NODE_MODULES="$npm_dir/node_modules"
cmake --build build -j "$jobs"

case "$mode" in
  run)
    cmake --install build
    orvel examples/hello.ov
    ;;
  test)
    ctest --test-dir build --output-on-failure -j "$jobs"
    tests/fuzz/run.sh 60
    ;;
esac
