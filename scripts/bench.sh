#!/usr/bin/env bash
# Builds the benchmark, the console tool and the simulated device in Release and runs the
# benchmark; its table goes to stdout.
#   scripts/bench.sh            the full run (about two and a half minutes)
#   scripts/bench.sh --quick    a shorter run
#   scripts/bench.sh --devices 1,4,8,16   several devices updated by one command
#   BUILD_DIR=... scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELLWICK_BUILD_UI=OFF \
    -DTELLWICK_BUILD_TESTS=OFF ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" --target tellwick-bench tellwick-cli -j"$(nproc)"
exec "$BUILD_DIR/bin/tellwick-bench" "$@"
