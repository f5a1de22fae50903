#!/usr/bin/env bash
# Idle cost of tellwick.exe under Wine: with COM1 open on the simulated device and nothing
# running, the wake-ups (voluntary context switches of all the process's threads) and CPU of
# the tool's process over a measuring window. Prints figures; asserts nothing. Run it inside
# scripts/windows/sandbox.sh, which keeps the machine's own serial ports out of reach:
#   scripts/windows/sandbox.sh build-windows/wineprefix \
#     bench/dialog/dialog_idle_wine.sh build-windows/bin/tellwick.exe build/bin/tellwick-devsim [SECONDS]
set -uo pipefail
exe=$(realpath "$1")
devsim=$(realpath "$2")
seconds=${3:-10}
[ "${TELLWICK_IN_SANDBOX:-}" = 1 ] || { echo "dialog_idle_wine.sh: run it through sandbox.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/tellwick-idle-XXXXXX)
link="$work/com1"
# shellcheck source=scripts/windows/check-helpers.sh
source "$(dirname "$0")/../../scripts/windows/check-helpers.sh"
# shellcheck source=scripts/windows/x-session.sh
source "$(dirname "$0")/../../scripts/windows/x-session.sh"
cleanup() {
  stop_device
  stop_background
  rm -rf "$work"
}
trap cleanup EXIT

start_x_session 1024x768
start_device
map_com1_to_link

wine "$exe" >/dev/null 2>&1 &
pids+=($!)
caption="Orlam wireless system update tools"
window=$(timeout 60 xdotool search --sync --onlyvisible --name "^$caption\$" | head -n 1)
# The process that runs the program: the one whose threads include the window's.
tool=$(xdotool getwindowpid "$window" 2>/dev/null)
if [ -z "$tool" ]; then
  for p in $(pgrep -f 'tellwick\.exe'); do
    [ "$(ls /proc/"$p"/task 2>/dev/null | wc -l)" -gt 2 ] && tool=$p
  done
fi
echo "tellwick.exe runs as process $tool: $(tr '\0' ' ' </proc/"$tool"/cmdline)" >&2
[ -n "$tool" ] && [ -n "$window" ] || { echo "tellwick.exe did not start" >&2; exit 1; }

wakeups() { cat /proc/"$tool"/task/*/status 2>/dev/null |
  awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'; }
per_thread() {  # one line per thread: its id and voluntary context switches
  for t in /proc/"$tool"/task/*; do
    awk -v t="${t##*/}" '/^voluntary_ctxt_switches/ { print t, $2 }' "$t/status" 2>/dev/null
  done
}
ticks() { awk '{ print $14 + $15 }' "/proc/$tool/stat"; }
# Threads that start and end within the window leave no count behind; the machine's last
# process id shows how many tasks were started meanwhile (by anything on the machine).
last_pid() { cat /proc/sys/kernel/ns_last_pid; }
measure() {  # measure LABEL
  local w0 c0 t0 p0 w1 c1 t1 p1
  per_thread >"$work/threads0"
  w0=$(wakeups) c0=$(ticks) t0=$(date +%s.%N) p0=$(last_pid)
  sleep "$seconds"
  w1=$(wakeups) c1=$(ticks) t1=$(date +%s.%N) p1=$(last_pid)
  per_thread >"$work/threads1"
  awk -v l="$1" -v w=$((w1 - w0)) -v c=$((c1 - c0)) -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { d = t1 - t0; printf "| %s: wake-ups per second / CPU | %.1f / %.2f %% |\n", l, w / d, 100 * c / hz / d }'
  awk -v n=$((p1 - p0)) -v s="$seconds" 'BEGIN { printf "   tasks started on the machine: %.1f per second\n", n / s }' >&2
  # The busiest threads, for finding where wake-ups come from.
  awk -v s="$seconds" 'NR == FNR { before[$1] = $2; next }
    { d = $2 - before[$1]; if (d > 0) printf "   thread %s: %.1f wake-ups per second\n", $1, d / s }' \
    "$work/threads0" "$work/threads1" | sort -t: -k2 -rn | head -n 5 >&2
}

sleep 2  # start-up settles
measure "Win32 dialog under Wine at rest, no port"
# Open has the keyboard at start; the port field is the next tab stop.
xdotool windowactivate --sync "$window" 2>/dev/null
xdotool key Tab End shift+Home BackSpace
xdotool type --delay 30 COM1
xdotool key shift+Tab space
sleep 2
measure "Win32 dialog under Wine with COM1 open, idle"
