#!/usr/bin/env bash
# Builds the whole tool with AddressSanitizer and UBSan (ORVEL_SANITIZE, in
# $ORVEL_SANITIZE_BUILD, default build-asan) and runs the command-line and
# runtime tests against it. Any sanitizer finding fails its test.
#   tests/sanitize/run.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${ORVEL_SANITIZE_BUILD:-build-asan}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPython_EXECUTABLE=/usr/bin/python3.11
fi
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
