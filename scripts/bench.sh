#!/usr/bin/env bash
# Builds the benchmark, the console tool and the simulated device in Release and runs the
# benchmark; its tables go to stdout. CPU time and context switches are the kernel's own
# accounting of the tool; system calls are counted in a second run through perf stat
# (linux-perf, installed here when missing; counting needs root or
# kernel.perf_event_paranoid <= 1, else that column says n/a). When the Windows build is
# there (build-windows, from scripts/test-windows.sh) and this runs as root, the full run
# ends with tellwick-cli.exe under Wine against tellwick-cli on the same paced line.
#   scripts/bench.sh            the full run (about seven minutes)
#   scripts/bench.sh --quick    a shorter run
#   scripts/bench.sh --devices 1,4,8,16   only several devices updated by one command
#   scripts/bench.sh --cli OTHER/tellwick-cli   the same figures for another build (before/after)
#   BUILD_DIR=... scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-release}
WINDOWS_CLI=${WINDOWS_CLI:-build-windows/bin/tellwick-cli.exe}
scripts/install-deps.sh linux-perf
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELLWICK_BUILD_UI=OFF \
    -DTELLWICK_BUILD_TESTS=OFF ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" --target tellwick-bench tellwick-cli -j"$(nproc)"
status=0
"$BUILD_DIR/bin/tellwick-bench" "$@" || status=$?
# Only the full run (no arguments, or only --cli/--quick) measures Wine as well.
wine_run=1
cli_args=()
while (($#)); do
  case "$1" in
    --cli) cli_args+=(--cli "$2"); shift 2 ;;
    --quick) cli_args+=(--quick); shift ;;
    *) wine_run=0; shift ;;
  esac
done
if ((wine_run)) && [ -x "$WINDOWS_CLI" ] && [ "$(id -u)" -eq 0 ] && command -v wine >/dev/null; then
  echo
  scripts/windows/sandbox.sh build-windows/wineprefix \
    "$BUILD_DIR/bin/tellwick-bench" "${cli_args[@]}" --wine-cli "$(realpath "$WINDOWS_CLI")" ||
    status=1
fi
exit "$status"
