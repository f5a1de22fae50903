#!/usr/bin/env bash
# The one way every X test starts its X server, the Python dialog tests and the Windows scripts
# alike: Xvfb on a display number it picks itself, so that tests running at once never meet.
# Once it serves, it writes that number, and nothing else, as a line on standard output.
#   tests/support/x-server.sh WIDTHxHEIGHTxDEPTH
# It becomes Xvfb itself: its process id is the server's, to be ended by the caller.
# Exits with 77 (a test's "skipped") when Xvfb is not installed.
set -u
if ! command -v Xvfb >/dev/null; then
  echo "Xvfb is not installed (scripts/install-deps.sh installs it)" >&2
  exit 77
fi
exec Xvfb -displayfd 1 -screen 0 "$1" -nolisten tcp -noreset
