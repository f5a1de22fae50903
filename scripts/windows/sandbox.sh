#!/usr/bin/env bash
# Runs a command with Wine in a private mount namespace whose /dev holds no serial port of
# this machine, with a Wine prefix of its own. Wine maps every /dev/ttyS*, ttyUSB* and ttyACM*
# it finds to a COM number, so outside such a namespace a Windows test could write to the
# machine's own serial console.
#   scripts/windows/sandbox.sh PREFIX_DIR COMMAND [ARGS...]
# Needs root (for unshare and mount). Pseudo-terminals made inside come from a devpts
# instance of their own, so COM ports mapped to them stay inside too.
set -euo pipefail

if [ "${TELLWICK_IN_SANDBOX:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "sandbox.sh: needs root for a private /dev" >&2; exit 1; }
  export TELLWICK_IN_SANDBOX=1
  exec unshare --mount --propagation private -- "$0" "$@"
fi

prefix_dir=$(realpath -m "$1")
shift

# A fresh /dev: the few character devices that programs expect, a new devpts instance and
# shared memory. It is built aside and moved over /dev in one step.
newdev=$(mktemp -d /tmp/tellwick-dev-XXXXXX)
mount -t tmpfs -o mode=0755,nosuid tellwick-dev "$newdev"
for node in null zero urandom random tty; do
  touch "$newdev/$node"
  mount --bind "/dev/$node" "$newdev/$node"
done
mkdir "$newdev/pts" "$newdev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$newdev/pts"
ln -s pts/ptmx "$newdev/ptmx"
mount -t tmpfs -o mode=1777,nosuid,nodev tellwick-shm "$newdev/shm"
ln -s /proc/self/fd "$newdev/fd"
ln -s /proc/self/fd/0 "$newdev/stdin"
ln -s /proc/self/fd/1 "$newdev/stdout"
ln -s /proc/self/fd/2 "$newdev/stderr"
mount --move "$newdev" /dev
rmdir "$newdev"

# The guard itself: no device node of a serial port may be reachable.
if compgen -G "/dev/ttyS*" >/dev/null || compgen -G "/dev/ttyUSB*" >/dev/null ||
  compgen -G "/dev/ttyACM*" >/dev/null; then
  echo "sandbox.sh: a serial port is still visible under /dev; refusing to run Wine" >&2
  exit 1
fi

export WINEPREFIX="$prefix_dir" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer prompts; no window needed for console programs. No debugger
# either: a program that crashes must end with a failure status, not wait in one.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
# A COM link left in the prefix from an earlier run points nowhere here, but drop it anyway.
rm -f "$WINEPREFIX"/dosdevices/com*

status=0
"$@" || status=$?
wineserver --kill >/dev/null 2>&1 || true
exit "$status"
