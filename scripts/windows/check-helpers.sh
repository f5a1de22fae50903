# Shared by the Windows end-to-end scripts, sourced after they set `work` (their scratch
# folder), `link` (the fixed link that COM1 points at) and `devsim`; the functions that use
# them read them when called.

passed=0
failed=0
sim_pid=""
pids=()  # programs started in the background, ended by stop_background

# Ends the programs in `pids` and Wine's server, and waits for them.
stop_background() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver --kill >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do wait_bounded "$pid" 10 2>/dev/null || true; done
}

check() {  # check NAME CONDITION-STATUS DETAIL
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok   - $1"
  else
    failed=$((failed + 1))
    echo "FAIL - $1: $3"
  fi
}

# wait_until SECONDS COMMAND...: runs COMMAND until it succeeds, at most SECONDS; false when it
# never did. The sleep only paces the poll for that state.
wait_until() {
  local ticks=$(($1 * 20))
  shift
  until "$@"; do
    ((ticks-- > 0)) || return 1
    sleep 0.05
  done
}

# device_started PID OUT LINK: the device PID has printed its terminal to OUT and made LINK, or has
# ended (and will never start).
device_started() {
  { [ -s "$2" ] && [ -L "$3" ]; } || ! kill -0 "$1" 2>/dev/null
}

# Starts the device with the given options and waits until its link points at its terminal.
start_device() {
  : >"$work/devsim.out"  # what an earlier device wrote must not count as this one's start
  "$devsim" --link "$link" "$@" >"$work/devsim.out" 2>"$work/devsim.err" &
  sim_pid=$!
  if wait_until 10 device_started "$sim_pid" "$work/devsim.out" "$link" &&
    kill -0 "$sim_pid" 2>/dev/null; then
    return 0
  fi
  echo "tellwick-devsim did not start: $(cat "$work/devsim.err")" >&2
  exit 1
}

# wait_bounded PID SECONDS: waits at most SECONDS for the background program PID to end and
# returns its exit status; one that is still running then is ended, and 124 returned. The
# sleep only paces a poll for that state.
wait_bounded() {
  local pid=$1 ticks=$(($2 * 20))
  while kill -0 "$pid" 2>/dev/null && ((ticks-- > 0)); do sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "process $pid still running after $2 s: ended" >&2
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 124
  fi
  wait "$pid"
}

# The device ends by itself after its --updates; its exit status (1: it saw a violation).
wait_device_end() {
  local device_status=0
  wait_bounded "$sim_pid" 30 || device_status=$?
  sim_pid=""
  return "$device_status"
}

stop_device() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
  fi
  [ -z "$sim_pid" ] || wait_bounded "$sim_pid" 10 2>/dev/null || true
  sim_pid=""
}

# COM1 is the link; Wine reads its port map when its server starts. A server of its own,
# with its output away from the tools' stderr that the checks read.
map_com1_to_link() {
  wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$link" /f >/dev/null 2>&1
  wineserver --kill >/dev/null 2>&1 || true
  wineserver --wait >/dev/null 2>&1 || true
  wineserver --persistent >/dev/null 2>&1
}

# Runs a Windows program; its exit status in $status (124 when it ran past WINE_RUN_LIMIT
# seconds, 300 unless set, and was ended), stdout and stderr in files, line ends as a Linux
# reader expects them.
run_wine() {
  status=0
  timeout -k 10 "${WINE_RUN_LIMIT:-300}" wine "$@" >"$work/out.raw" 2>"$work/err.raw" || status=$?
  tr -d '\r' <"$work/out.raw" >"$work/out"
  tr -d '\r' <"$work/err.raw" >"$work/err"
}

last_err_line() { tail -n 1 "$work/err"; }

# write_sample FILE: the simulated device's 64 KiB sample image, no two blocks alike.
write_sample() {
  "$devsim" --write-sample "$1" || exit 1
}

# The Windows spelling of a path on the Linux side, built here rather than by winepath, whose
# output goes through the console's character set.
windows_path() {
  printf 'Z:%s' "$1" | tr / '\\'
}
