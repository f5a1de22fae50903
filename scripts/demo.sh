#!/usr/bin/env bash
# The demo: installs what is missing, builds the two programs it runs, starts the simulated
# device on a pseudo-terminal, flashes a generated sample image into it with tellwick-cli, and checks
# from the device's side that it received the image byte for byte.
#   scripts/demo.sh                   build in ./build
#   BUILD_DIR=... scripts/demo.sh     build elsewhere
#   IMAGE_SIZE=N scripts/demo.sh      another image size (default 65536 bytes)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
IMAGE_SIZE=${IMAGE_SIZE:-65536}
CLI="$BUILD_DIR/bin/tellwick-cli"
DEVSIM="$BUILD_DIR/bin/tellwick-devsim"

verdict_fail() {
  echo "DEMO FAILED: $*" >&2
  exit 1
}

# Compiler cache hits across checkouts in other folders, as for scripts/test.sh.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja
# Only what the demo runs: the dialog, the test suites and the benchmarks wait for
# scripts/test.sh, so the first byte goes out minutes sooner on a fresh machine.
cmake --build "$BUILD_DIR" --target tellwick-devsim tellwick-cli

work=$(mktemp -d)
sim_pid=""
cleanup() {
  # The simulator never outlives the demo, however the demo ends.
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== Starting the simulated device"
"$DEVSIM" --updates 1 --image-out "$work/received.bin" --summary "$work/summary.json" \
  >"$work/devsim.out" 2>"$work/devsim.err" &
sim_pid=$!
port=""
for _ in $(seq 100); do
  port=$(head -n 1 "$work/devsim.out" 2>/dev/null || true)
  [ -n "$port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || verdict_fail "tellwick-devsim ended at start: $(cat "$work/devsim.err")"
  sleep 0.1
done
[ -n "$port" ] || verdict_fail "tellwick-devsim printed no port within 10 s"
echo "   the device answers on $port"

echo "== Generating a sample image of $IMAGE_SIZE bytes"
# The simulated device's sample image, the same on every machine: no two blocks look alike,
# so a block out of place shows.
"$DEVSIM" --write-sample "$work/sample.bin" --sample-bytes "$IMAGE_SIZE" ||
  verdict_fail "the sample image could not be written"
[ "$(stat -c %s "$work/sample.bin")" -eq "$IMAGE_SIZE" ] || verdict_fail "the sample image came out wrong"

echo "== Flashing it with tellwick-cli"
"$CLI" flash --port "$port" --image "$work/sample.bin" --timeout 300 ||
  verdict_fail "tellwick-cli flash ended with status $?"

echo "== Asking the device what it received"
for _ in $(seq 100); do
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
sim_status=0
wait "$sim_pid" || sim_status=$?
sim_pid=""
summary=$(tail -n 1 "$work/summary.json" 2>/dev/null || true)
[ -n "$summary" ] || verdict_fail "the simulated device wrote no summary"
echo "   $summary"
field() { sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p" <<<"$summary"; }
[ "$sim_status" -eq 0 ] || verdict_fail "the simulated device ended with status $sim_status"
[ "$(field violations)" = 0 ] || verdict_fail "the device saw $(field violations) protocol violations"
[ "$(field image_size)" = "$IMAGE_SIZE" ] ||
  verdict_fail "the device was told $(field image_size) bytes, not $IMAGE_SIZE"
cmp -s "$work/sample.bin" "$work/received.bin" ||
  verdict_fail "the image the device received differs from the one sent"

echo "DEMO PASSED: the simulated device received all $IMAGE_SIZE bytes byte for byte" \
  "in $(field blocks) blocks, with no protocol violation."
