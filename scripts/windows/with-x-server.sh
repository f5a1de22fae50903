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
# shellcheck source=scripts/windows/check-helpers.sh
source "$(dirname "$0")/check-helpers.sh"
# shellcheck source=scripts/windows/x-session.sh
source "$(dirname "$0")/x-session.sh"
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait_bounded "$pid" 10 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
start_x_server 1024x768
"$@"
