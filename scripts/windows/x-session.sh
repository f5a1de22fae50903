# Sourced by the scripts that run tellwick.exe under Wine on an X server of their own, after
# check-helpers.sh: the X server with the openbox window manager, in `work`, its processes in
# `pids`.

start_x_session() {  # start_x_session WIDTHxHEIGHT: Xvfb and openbox; exports DISPLAY
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$work/display")"
  openbox >"$work/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
}
