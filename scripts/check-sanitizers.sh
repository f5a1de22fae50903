#!/usr/bin/env bash
# The deeper checks that CI runs besides the plain tests:
#   - the threaded tests again under ThreadSanitizer,
#   - every test under AddressSanitizer and UndefinedBehaviorSanitizer,
#   - the receive parser's fuzz target for a bounded time (FUZZ_SECONDS, default 60).
# Any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler cache hits across checkouts in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
scripts/install-deps.sh
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
export QT_QPA_PLATFORM=offscreen

common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)

echo "== ThreadSanitizer"
# The dialog is left out here: Qt's own threads are not instrumented and would be reported;
# the dialog's worker threads are those of the core, which this build covers.
cmake -S . -B build-tsan "${common[@]}" -DTELLWICK_BUILD_UI=OFF -DTELLWICK_TSAN=ON >/dev/null
cmake --build build-tsan -j"$(nproc)"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j2 -LE reliability

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan "${common[@]}" -DTELLWICK_ASAN=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
# The real-X tests (label gui) run in the plain build only: under X the desktop's own libraries
# (the accessibility bridge, the session bus) keep caches the leak checker would report.
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" ctest --test-dir build-asan --output-on-failure -j2 \
  -LE gui

echo "== Fuzzing the receive parser for ${FUZZ_SECONDS} s"
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTELLWICK_FUZZ=ON -DTELLWICK_BUILD_UI=OFF \
  -DTELLWICK_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz --target parser_fuzz -j"$(nproc)"
corpus=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$corpus" "$log"' EXIT
cp fuzz/corpus/* "$corpus"/
if ! build-fuzz/bin/parser_fuzz -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
    -artifact_prefix="$corpus/" "$corpus" >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "fuzz: the parser failed a check; the input is in the log above"
  exit 1
fi
grep -E "^(Done|stat::number_of_executed_units)" "$log" || true
echo "fuzz: no findings in ${FUZZ_SECONDS} s"
