# Sourced by the scripts that run Windows programs under Wine on an X server of their own,
# after check-helpers.sh: the X server, with the openbox window manager where windows are
# driven, in `work`, its processes in `pids`.

# start_x_server WIDTHxHEIGHT: Xvfb alone, started as every X test starts it, on the display
# number it picks itself; exports DISPLAY. Exits when it does not start within ten seconds.
start_x_server() {
  "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/x-server.sh" "${1}x24" \
    >"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  # A bounded poll for the display number Xvfb writes once it serves.
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  if ! [ -s "$work/display" ]; then
    echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    exit 1
  fi
  export DISPLAY=":$(cat "$work/display")"
}

start_x_session() {  # start_x_session WIDTHxHEIGHT: Xvfb and openbox; exports DISPLAY
  start_x_server "$1"
  openbox >"$work/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
}
