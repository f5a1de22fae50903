#!/usr/bin/env bash
# Runs a command with an X server of its own (Xvfb, no window manager), for a Windows test
# under Wine that makes windows; Wine makes none without a display. Where a display is set
# already, the command runs on it: the Wine processes of one Wine server share one desktop,
# made on the display of the first, so a ctest run of several suites is wrapped as a whole.
# Run inside sandbox.sh.
#   scripts/windows/with-x-server.sh COMMAND [ARGS...]
set -uo pipefail
[ -n "${DISPLAY:-}" ] && exec "$@"
work=$(mktemp -d /tmp/tellwick-x-XXXXXX)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "with-x-server.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
"$@"
