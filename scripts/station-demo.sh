#!/usr/bin/env bash
# The station demo: a production station of 4 sockets runs through 20 simulated boards, 5 a
# socket, one after another as an operator would plug them in. One board says Done after 5
# blocks, one stops answering in the middle of its transfer; the other 18 must pass, each
# received byte for byte on the device's side and recorded once. Prints the records' summary.
#   scripts/station-demo.sh                 build in ./build
#   BUILD_DIR=... scripts/station-demo.sh   build elsewhere
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
CLI="$BUILD_DIR/bin/tellwick-cli"
DEVSIM="$BUILD_DIR/bin/tellwick-devsim"
SOCKETS=4
BOARDS=5

verdict_fail() {
  echo "STATION DEMO FAILED: $*" >&2
  exit 1
}

scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" --target tellwick-cli tellwick-devsim

work=$(mktemp -d)
pids=()
cleanup() {
  # Nothing outlives the demo, however it ends.
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== Writing the simulated device's 16 KiB sample image"
"$DEVSIM" --write-sample "$work/fw.bin" --sample-bytes 16384 || exit 1

echo "== Plugging in $BOARDS boards one after another on each of $SOCKETS sockets"
ports=()
for socket in $(seq 0 $((SOCKETS - 1))); do
  faults=()
  # Socket 1's third board says Done early; socket 3's second stops answering at block 40.
  [ "$socket" -eq 1 ] && faults=(--board "2:--done-after 5")
  [ "$socket" -eq 3 ] && faults=(--board "1:--mute-after-block 40")
  "$DEVSIM" --link "$work/socket$socket" --boards "$BOARDS" --erase-ms 10 --stay-ms 2500 \
    --gap-ms 500 --board-ms 15000 --image-out "$work/received$socket" \
    --summary "$work/device$socket.jsonl" "${faults[@]}" >/dev/null 2>"$work/devsim$socket.err" &
  pids+=($!)
  ports+=(--port "$work/socket$socket")
done

echo "== Running the station (records in records.jsonl)"
"$CLI" station --image "$work/fw.bin" "${ports[@]}" --records "$work/records.jsonl" \
  2>"$work/station.err" &
station=$!
pids+=("$station")
total=$((SOCKETS * BOARDS))
for _ in $(seq 1800); do
  records=$(grep -c '' "$work/records.jsonl" 2>/dev/null || true)
  [ "${records:-0}" -ge "$total" ] && break
  kill -0 "$station" 2>/dev/null || verdict_fail "the station ended early: $(tail -n 3 "$work/station.err")"
  sleep 0.1
done
[ "${records:-0}" -ge "$total" ] || verdict_fail "only ${records:-0} of $total boards recorded in 3 minutes"
kill -TERM "$station"
wait "$station" || verdict_fail "the station ended with status $?"
tail -n $((SOCKETS + 2)) "$work/station.err"

echo "== The records' summary"
"$CLI" records "$work/records.jsonl"

echo "== Checking on the devices' side"
expected=$(od -An -tx1 -v "$work/fw.bin" | md5sum)
exact=0
for socket in $(seq 0 $((SOCKETS - 1))); do
  for board in $(seq 0 $((BOARDS - 1))); do
    updates=$(grep -c "^{\"board\":$board," "$work/device$socket.jsonl" || true)
    [ "$updates" -le 1 ] || verdict_fail "socket $socket board $board was flashed $updates times"
    file="$work/received$socket.b$board"
    if [ -f "$file" ] && [ "$(od -An -tx1 -v "$file" | md5sum)" = "$expected" ]; then
      exact=$((exact + 1))
    fi
  done
done
passed=$(grep -c '"result":"pass"' "$work/records.jsonl" || true)
echo "   $exact boards hold the image byte for byte; $passed records say pass; no board flashed twice"
[ "$exact" -eq "$passed" ] || verdict_fail "$passed passes recorded, but $exact exact images"
echo "STATION DEMO PASSED"
