#!/usr/bin/env bash
# tellwick-cli.exe under Wine against the native simulated device: COM1 is mapped through
# Wine's registry to a fixed link that each device run points at its pseudo-terminal. Run
# inside scripts/windows/sandbox.sh, which keeps the machine's own serial ports out of reach.
#   scripts/windows/end-to-end.sh CLI_EXE DEVSIM
# Prints one line per check and ends with "N passed, N failed"; exits 1 if any failed. A
# failed check does not end the run: each check looks at its own status.
set -uo pipefail

cli=$(realpath "$1")
devsim=$(realpath "$2")
[ "${TELLWICK_IN_SANDBOX:-}" = 1 ] || { echo "end-to-end.sh: run it through sandbox.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/tellwick-e2e-XXXXXX)
link="$work/com1"
link2="$work/com2"  # COM2, for several ports at once
sim2_pid=""
# shellcheck source=scripts/windows/check-helpers.sh
source "$(dirname "$0")/check-helpers.sh"

cleanup() {
  stop_device
  [ -z "$sim2_pid" ] || kill "$sim2_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

run_cli() { run_wine "$cli" "$@"; }

start_device
# Read with COM1's when the server starts.
wine reg add 'HKLM\Software\Wine\Ports' /v COM2 /t REG_SZ /d "$link2" /f >/dev/null 2>&1
map_com1_to_link

echo "== ports"
run_cli ports
grep -q '^COM1	' "$work/out"
check "ports lists COM1" $? "status $status, stdout: $(cat "$work/out")"

echo "== the dialog's --help and --version, answered without a window"
dialog="$(dirname "$cli")/tellwick.exe"
WINE_RUN_LIMIT=60 run_wine "$dialog" --help
grep -qx 'Usage: tellwick \[OPTIONS\]' "$work/out" && [ "$status" -eq 0 ]
check "tellwick.exe --help prints its usage" $? "status $status, stdout: $(cat "$work/out")"
WINE_RUN_LIMIT=60 run_wine "$dialog" --version
grep -qx 'tellwick [0-9.]*' "$work/out" && [ "$status" -eq 0 ]
check "tellwick.exe --version prints its version" $? "status $status, stdout: $(cat "$work/out")"

echo "== flash, 64 KiB"
write_sample "$work/sample.bin"
image=$(winepath -w "$work/sample.bin")
stop_device
start_device --updates 1 --image-out "$work/received.bin" --summary "$work/summary.json"
started=$SECONDS
run_cli flash --port COM1 --image "$image" --timeout 180
check "flash exits 0" "$status" "status $status, last line: $(last_err_line)"
device_status=0
wait_device_end || device_status=$?
check "the device saw no violation" "$device_status" "$(cat "$work/devsim.err" "$work/summary.json" 2>/dev/null)"
cmp -s "$work/sample.bin" "$work/received.bin"
check "the device received the image byte for byte" $? \
  "$(stat -c %s "$work/received.bin" 2>/dev/null || echo no) bytes received"
echo "   flash took $((SECONDS - started)) s"

echo "== version, temperature, calibrate"
start_device --version-answer 3.14.15 --temperature 36.5
run_cli version --port COM1
[ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "3.14.15" ]
check "version prints 3.14.15" $? "status $status, stdout '$(cat "$work/out")', $(last_err_line)"
run_cli temperature --port COM1
[ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "36.5" ]
check "temperature prints 36.5" $? "status $status, stdout '$(cat "$work/out")', $(last_err_line)"
run_cli calibrate 25.5 --port COM1
[ "$status" -eq 0 ] && grep -qx "Caribration Done" "$work/err"
check "calibrate 25.5 is acknowledged" $? "status $status, stderr: $(cat "$work/err")"
stop_device

echo "== a port that is not there"
run_cli version --port COM7
[ "$status" -eq 1 ] && last_err_line | grep -q "COM7: there is no such port"
check "COM7 fails with exit 1 and the reason" $? "status $status, last line: $(last_err_line)"

echo "== the line dropped mid-transfer"
start_device --drop-after-block 20
run_cli flash --port COM1 --image "$image" --timeout 120
[ "$status" -eq 1 ] && last_err_line | grep -q "COM1 was lost"
check "a dropped line ends with exit 1 and the reason" $? \
  "status $status, last line: $(last_err_line)"
stop_device

echo "== a silent device"
start_device --silent
started=$SECONDS
run_cli flash --port COM1 --image "$image" --timeout 2
took=$((SECONDS - started))
[ "$status" -eq 1 ] && last_err_line | grep -q "time-out" && [ "$took" -lt 30 ]
check "--timeout 2 ends with exit 1 and the reason" $? \
  "status $status after $took s, last line: $(last_err_line)"
started=$SECONDS
run_cli flash --port COM1 --image "$image" --connect-timeout 1
took=$((SECONDS - started))
[ "$status" -eq 1 ] && last_err_line | grep -q "no answer to the reset request within 1 s" &&
  [ "$took" -lt 30 ]
check "--connect-timeout 1 names the reset request that got no answer" $? \
  "status $status after $took s, last line: $(last_err_line)"
stop_device

echo "== a line that returns what the tool sends"
start_device --echo
run_cli version --port COM1
[ "$status" -eq 1 ] && last_err_line | grep -q "The line returns what the tool sends"
check "version on an echoing line names it" $? "status $status, last line: $(last_err_line)"
stop_device
start_device --silent

echo "== Ctrl-C"
# Wine hands SIGINT to the console control handler as Ctrl-C.
status=0
wine "$cli" flash --port COM1 --image "$image" >"$work/out.raw" 2>"$work/err.raw" &
cli_pid=$!
wait_until 15 grep -q "Open serial port" "$work/err.raw"
kill -INT "$cli_pid"
wait_bounded "$cli_pid" 60 || status=$?
tr -d '\r' <"$work/err.raw" >"$work/err"
[ "$status" -eq 1 ] && last_err_line | grep -q "interrupted"
check "Ctrl-C stops the update, closes the port, exit 1" $? \
  "status $status, last line: $(last_err_line)"
run_cli version --port COM1 --timeout 1
last_err_line | grep -q "time-out"
check "the port opens again at once after Ctrl-C" $? "status $status, last line: $(last_err_line)"
stop_device

echo "== an image in a folder named outside ASCII, --json"
# Wine reads its arguments in the locale's character set, UTF-8 here; the tool must take the
# path through the wide command line and open it by its wide name, and print it as UTF-8.
folder="$work/Prüfung 固件"
mkdir -p "$folder"
cp "$work/sample.bin" "$folder/fw.bin"
typed_image=$(windows_path "$folder/fw.bin")
start_device --updates 1 --image-out "$work/received-unicode.bin"
LC_ALL=C.UTF-8 run_cli --json flash --port COM1 --image "$typed_image" --timeout 180
check "flash from \"Prüfung 固件\" exits 0" "$status" "status $status, last line: $(last_err_line)"
# The device ends by itself after a whole update only.
if [ "$status" -eq 0 ]; then wait_device_end; else stop_device; fi
cmp -s "$work/sample.bin" "$work/received-unicode.bin"
check "the device received that image byte for byte" $? \
  "$(stat -c %s "$work/received-unicode.bin" 2>/dev/null || echo no) bytes received"
# In JSON each backslash of the path is written twice.
iconv -f UTF-8 -t UTF-8 "$work/out" >/dev/null 2>&1 &&
  grep -qF "\"image\":\"${typed_image//\\/\\\\}\"" "$work/out"
check "the --json record is valid UTF-8 and names the image as typed" $? "$(cat "$work/out")"

echo "== a device that misbehaves on the line, and one that lies"
# As on Linux: noise, junk, wrong check bytes and replies cut into pieces still end with the
# exact image; a device that reports Done early fails the update with the blocks named.
head -c 8192 "$work/sample.bin" >"$work/small.bin"  # 64 blocks
small=$(windows_path "$work/small.bin")
while IFS='|' read -r name options expected; do
  rm -f "$work/received-fault.bin"
  # shellcheck disable=SC2086  # the options are words
  start_device --updates 1 --seed 5 --image-out "$work/received-fault.bin" $options
  run_cli flash --port COM1 --image "$small" --timeout 60
  if [ "$expected" = exact ]; then
    device_status=0
    if [ "$status" -eq 0 ]; then wait_device_end || device_status=$?; else stop_device; fi
    [ "$status" -eq 0 ] && [ "$device_status" -eq 0 ] &&
      cmp -s "$work/small.bin" "$work/received-fault.bin"
    check "$name: exit 0, the exact image, no violation" $? \
      "status $status, device status $device_status, last line: $(last_err_line)"
  else
    stop_device
    [ "$status" -eq 1 ] && last_err_line | grep -qF "$expected"
    check "$name: exit 1 naming \"$expected\"" $? "status $status, last line: $(last_err_line)"
  fi
done <<'ROWS'
replies cut into pieces|--split|exact
noise ahead of replies|--noise 0.5|exact
junk bursts over 1 KiB|--junk 0.15|exact
wrong check bytes|--bad-check 0.3|exact
all four at once|--split --noise 0.3 --junk 0.05 --bad-check 0.2|exact
Done after 20 of 64 blocks|--done-after 20|The device reported Done after 20 of 64 blocks.
a resend past the end|--resend-to 65535@5|The device asked for block 65535, but the image has 64 blocks (0 to 63).
ROWS

echo "== flash on COM1 and COM2 at once"
# COM2's device: OPTIONS... for a second device on the link that COM2 points at.
start_second_device() {
  : >"$work/devsim2.out"
  "$devsim" --link "$link2" "$@" >"$work/devsim2.out" 2>"$work/devsim2.err" &
  sim2_pid=$!
  wait_until 10 device_started "$sim2_pid" "$work/devsim2.out" "$link2"
}
# NAME|COM2'S OPTIONS|EXIT STATUS|LAST LINE ON STDERR (an extended regular expression)
while IFS='|' read -r name com2_options expected_status expected_last; do
  rm -f "$work/rack1.bin" "$work/rack2.bin"
  start_device --updates 1 --image-out "$work/rack1.bin"
  # shellcheck disable=SC2086  # the options are words
  start_second_device --updates 1 --image-out "$work/rack2.bin" $com2_options
  run_cli flash --port COM1 --port COM2 --image "$small" --timeout 60
  device_status=0
  wait_device_end || device_status=$?
  kill "$sim2_pid" 2>/dev/null
  wait_bounded "$sim2_pid" 10 >/dev/null 2>&1
  sim2_pid=""
  [ "$status" -eq "$expected_status" ] && last_err_line | grep -qE "$expected_last" &&
    [ "$device_status" -eq 0 ] && cmp -s "$work/small.bin" "$work/rack1.bin" &&
    { [ "$expected_status" -eq 1 ] || cmp -s "$work/small.bin" "$work/rack2.bin"; }
  check "COM1 and COM2, $name: exit $expected_status, the exact image where it passed" $? \
    "status $status, COM1's device status $device_status, stderr: $(tail -n 4 "$work/err")"
done <<'ROWS'
both devices well||0|^COM2 +ok +[0-9.]+$
COM2's device says Done after 20 of 64 blocks|--done-after 20|1|^tellwick-cli: 1 of 2 ports failed: COM2$
ROWS

echo "== a port above COM9 is named as typed"
run_cli version --port COM13
[ "$status" -eq 1 ] && last_err_line | grep -q "COM13: there is no such port" &&
  ! last_err_line | grep -qF '\\.\COM13'
check "COM13 fails naming \"COM13\", not its device path" $? "status $status, last line: $(last_err_line)"

echo "== station: one board on COM1, named through the device namespace, recorded, then Ctrl-C"
start_device --boards 1 --stay-ms 3000 --image-out "$work/station" --summary "$work/station.json"
records="$work/records.jsonl"
status=0
# Spelled \\.\COM1, the port must still be seen as there when the board comes.
timeout 300 wine "$cli" station --port '\\.\COM1' --image "$image" \
  --records "$(windows_path "$records")" >"$work/out.raw" 2>"$work/err.raw" &
cli_pid=$!
# A whole record, or a station that has ended; two minutes at most.
record_or_end() { grep -q '}$' "$records" 2>/dev/null || ! kill -0 "$cli_pid" 2>/dev/null; }
wait_until 120 record_or_end
grep -qF '"socket":"\\\\.\\COM1",' "$records" 2>/dev/null &&
  grep -q '"result":"pass","reason":"","version":"1.2.10"' "$records"
check "station flashes the board on \\\\.\\COM1 and records it as passed" $? \
  "records: $(cat "$records" 2>/dev/null), stderr: $(tr -d '\r' <"$work/err.raw" | tail -n 3)"
cmp -s "$work/sample.bin" "$work/station.b0"
check "the board received the image byte for byte" $? \
  "$(stat -c %s "$work/station.b0" 2>/dev/null || echo no) bytes received"
kill -INT "$cli_pid" 2>/dev/null
wait "$cli_pid" || status=$?
tr -d '\r' <"$work/err.raw" >"$work/err"
[ "$status" -eq 0 ] && grep -q "^total: 1 passed, 0 failed, yield 100.0 %" "$work/err" &&
  [ "$(grep -c '' "$records")" -eq 1 ]
check "Ctrl-C ends the station with its summary and one record" $? \
  "status $status, stderr: $(tail -n 4 "$work/err")"
stop_device

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
