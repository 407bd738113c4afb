#!/usr/bin/env bash
# Sets up a Debian 12 machine for orvel, builds it, and then either runs an
# example program ("run") or the whole test suite ("test").
#   scripts/setup.sh run     install missing packages, build, install, run examples/hello.ov
#                            (for now: print its token kinds, until programs can run)
#   scripts/setup.sh test    install missing packages, build, run every test
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-run}"
packages=(
  cmake g++ make pkg-config
  python3.11 libpython3.11-dev pybind11-dev python3-pip
  libpcre2-dev nlohmann-json3-dev libssl-dev libedit-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  tmux
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE=/usr/bin/python3.11
cmake --build build -j "$jobs"

case "$mode" in
  run)
    cmake --install build
    # Running programs is not built yet: show the tokens of the example.
    orvel examples/hello.ov
    echo
    ;;
  test)
    ctest --test-dir build --output-on-failure -j "$jobs"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
