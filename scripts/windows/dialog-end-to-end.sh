#!/usr/bin/env bash
# tellwick.exe under Wine, on an X server of its own with a window manager, against the native
# simulated device on COM1, driven by real X input events as a technician would drive it: the
# window is checked against template 102, then the port opened by typing its name, the image
# loaded through the system's Open dialog, the update started, a close during it declined,
# the "Done" box dismissed with Enter, Version, Get and Caribrate used (its box dismissed each
# other way), the window's refusals and notices checked (read fields, calibration text, empty
# image, typed target, Stop, Close during an update, Get with no port open), and the window
# closed; an update against a device that reports Done early (the failure box, Start offered
# again); a device that goes away while the port rests open (the port opened with Enter on
# the focused Open, the loss named); Version on a
# silent device and on an echoing line (the status bar says which); an update on a silent
# device (the status bar says what it waits for, Stop ends it); the close question withdrawn
# when the update ends under it ("Done", or the failure, in front in its place); Get's box on a
# held line waiting behind the update's failure box, each dismissed with Enter in turn; then the
# window once more at 150 %, and centred at 200 % on the 1440x900 screen. The device must
# receive the image byte for byte. Screenshots of the window at rest and during the update land in SHOTS_DIR. Run
# inside scripts/windows/sandbox.sh, which keeps the machine's own serial ports out of reach.
#   scripts/windows/dialog-end-to-end.sh TELLWICK_EXE CHECK_EXE DEVSIM SHOTS_DIR
# Prints one line per check and ends with "N passed, N failed"; exits 1 if any failed.
set -uo pipefail

exe=$(realpath "$1")
probe_exe=$(realpath "$2")
devsim=$(realpath "$3")
shots=$(realpath -m "$4")
[ "${TELLWICK_IN_SANDBOX:-}" = 1 ] || { echo "dialog-end-to-end.sh: run it through sandbox.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/tellwick-dialog-e2e-XXXXXX)
mkdir -p "$shots"
link="$work/com1"
caption="Orlam wireless system update tools"
# shellcheck source=scripts/windows/check-helpers.sh
source "$(dirname "$0")/check-helpers.sh"
# shellcheck source=scripts/windows/x-session.sh
source "$(dirname "$0")/x-session.sh"

cleanup() {
  stop_background
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The probe reads the window through the Win32 API and waits for a state; its output is kept
# for the failure message.
# A check that fails always says what it last saw; a probe that failed without a word did
# not get to look (Wine did not start it), and is run once more, visibly.
probe() {
  local status try
  for try in 1 2; do
    wine "$probe_exe" "$@" >"$work/probe.raw" 2>&1
    status=$?
    tr -d '\r' <"$work/probe.raw" >"$work/probe"
    [ "$status" -ne 0 ] && [ ! -s "$work/probe" ] && [ "$try" -eq 1 ] || break
    echo "   (the probe for \"$*\" ended with status $status and no output; run again)"
  done
  return $status
}
expect() {  # expect NAME PROBE-ARGS...
  local name=$1
  shift
  probe "$@"
  check "$name" $? "$(tail -n 3 "$work/probe")"
}
# steady_status NAME TEXT [MS]: the status bar shows TEXT at every look through MS (1.2 s, more
# than two periods of the update timer's blink, unless given). The script's one deliberate
# window: the event that would change the text, a tick of a timer that should have stopped or
# never started, shows nowhere outside the window.
steady_status() {
  local name=$1 text=$2 broke=0 end=$(($(date +%s%N) + ${3:-1200} * 1000000))
  while :; do
    probe status "$text" --wait 0 || { broke=1; break; }
    (($(date +%s%N) < end)) || break
  done
  check "$name" "$broke" "$(tail -n 3 "$work/probe")"
}
click_box_ok() {  # click_box_ok: a click on the OK of the box that is up, active or not
  probe box-button OK || return 1
  read -r x y <"$work/probe"
  xdotool mousemove "$x" "$y" click 1
}
click() {  # click CONTROL-NUMBER
  probe where "$1" || { echo "no control $1: $(cat "$work/probe")"; return 1; }
  read -r x y <"$work/probe"
  xdotool mousemove "$x" "$y" click 1
}
shoot() {  # shoot FILE: the main window with its frame
  local id
  id=$(xdotool search --onlyvisible --name "^$caption\$" | head -n 1)
  [ -n "$id" ] && import -window "$id" -frame "$1" 2>/dev/null
}

# Starts the tool, checks its window against the template and its start-up state, and keeps a
# picture of it.  start_and_check_window NAME-PREFIX PICTURE
start_and_check_window() {
  wine "$exe" >>"$work/tellwick.log" 2>&1 &
  tellwick_pid=$!
  pids+=("$tellwick_pid")
  expect "${1}the window shows template 102 and the start-up state, no text cut" \
    window "$(winepath -w "$exe")" --at-start
  grep -v '^ok' "$work/probe" | sed 's/^/   /'
  shoot "$shots/$2"
}

# Types COM1 into the port box of the window on screen and presses Open.
type_com1_and_open() {  # type_com1_and_open LABEL
  click 1010
  xdotool key End shift+Home BackSpace
  xdotool type --delay 30 COM1
  click 1003
  expect "$1Open shows \"Open serial port\"" status "Open serial port"
}

# The window manager's close (Alt+F4) acts on the window that has its focus; a click on the
# percentage label, which does nothing, gives the window the focus first.
close_by_window_manager() {
  click 1024
  xdotool key alt+F4
}
# Waits for the window to go and the tool to end; its exit status must be 0.
expect_exit() {  # expect_exit NAME
  local status=0
  if probe no-window --wait 30000; then
    wait_bounded "$tellwick_pid" 30 || status=$?
    check "$1" "$status" "status $status"
  else
    check "$1" 1 "the window is still open"
    kill "$tellwick_pid" 2>/dev/null
  fi
}

echo "== X server and window manager"
start_x_session 1440x900

echo "== the simulated device on COM1"
start_device --image-out "$work/received.bin" --summary "$work/summary.json"
map_com1_to_link

write_sample "$work/sample.bin"
image=$(winepath -w "$work/sample.bin")

echo "== start"
start_and_check_window "" windows-dialog.png

echo "== Open: the port typed in"
type_com1_and_open ""
expect "after Open the focus is on Open File" focus 1018

echo "== Open File through the Open dialog"
click 1018
open_dialog=$(timeout 30 xdotool search --sync --onlyvisible --name '^Open$' | head -n 1)
check "the Open dialog is shown" $([ -n "$open_dialog" ]; echo $?) "no window named Open"
[ -n "$open_dialog" ] && timeout 10 xdotool windowactivate --sync "$open_dialog" 2>/dev/null
xdotool type --delay 20 "$image"
xdotool key Return
expect "the image is loaded: \"File Size: 65536bytes\"" status "File Size: 65536bytes"
expect "the image path field shows the file" text 1019 "$image"
expect "the path, longer than its field, shows its end: the file's name" end-shown 1019 --wait 0
if probe where 1019; then
  read -r x y <"$work/probe"
  xdotool mousemove "$x" "$y"
fi
expect "the mouse resting on the path shows the whole path as its tooltip" tooltip "$image"

echo "== Start"
started=$SECONDS
click 1020
expect "after Start the focus is on the progress bar, not on Stop" focus 1021
expect "the transfer is under way" progress 40 --wait 120000
shoot "$shots/windows-dialog-update.png"
close_by_window_manager
expect "closing during the update asks first" box "An update is running."
xdotool key Return
expect "Enter keeps the default answer, No: the window stays" no-box
expect "the \"Done\" box stands in front" box "Done" --wait 180000
echo "   the update took $((SECONDS - started)) s"
expect "the percentage reads 100% while the box is up" text 1024 "100%"
xdotool key Return
expect "Enter dismisses the box" no-box
expect "a second after, the percentage reads 0%" text 1024 "0%"

wait_until 10 test -s "$work/summary.json"
cmp -s "$work/sample.bin" "$work/received.bin"
check "the device received the image byte for byte" $? \
  "$(stat -c %s "$work/received.bin" 2>/dev/null || echo no) bytes received"

echo "== Enter in a field, Version, Get, Caribrate"
click 1037
xdotool key Return
click 1016
expect "Enter in a field leaves the window open: Version still answers" status "Get version"
expect "the version field shows the device's version" text 1017 "1.2.10"
click 1038
expect "Get shows the device's temperature" text 1037 "25.5"
click 1035
xdotool type --delay 30 "21.5"
# Each way of dismissing a box: Escape, a click on OK, the window manager's close.
for way in Escape "a click on OK" "the title bar's close"; do
  click 1036
  expect "the \"Caribration Done\" box stands in front" box "Caribration Done"
  case $way in
    Escape) xdotool key Escape ;;
    "a click on OK")
      probe box-button OK && read -r x y <"$work/probe" && xdotool mousemove "$x" "$y" click 1 ;;
    *) xdotool key alt+F4 ;;
  esac
  expect "$way dismisses the box" no-box
done

echo "== the window shows only what is true"
retype() {  # retype CONTROL-NUMBER TEXT: replaces the field's text by typing
  click "$1"
  xdotool key End shift+Home BackSpace
  xdotool type --delay 30 "$2"
}
may_not_start="the device may not start until an update completes."
for field in "1017 1.2.10" "1019 $image" "1037 25.5"; do
  id=${field%% *}
  click "$id"
  xdotool key End
  xdotool type --delay 30 "9.9"
  # The window takes its input in order: once later keys show in a field that takes typing,
  # the keys above have been handled.
  retype 1035 "$id"
  expect "keys typed after those into control $id have landed" text 1035 "$id" --wait 10000
  expect "control $id takes no typing" text "$id" "${field#* }" --wait 0
done
retype 1035 "25.5abc"
click 1036
expect "\"25.5abc\" is refused as no number" box "is not a valid number."
xdotool key Return
expect "the refusal goes with Enter" no-box
retype 1035 "1e-50"
click 1036
expect "\"1e-50\" is refused as out of range" box "is out of range."
xdotool key Return
expect "the range warning goes with Enter" no-box
: >"$work/empty.bin"
click 1018
open_dialog=$(timeout 30 xdotool search --sync --onlyvisible --name '^Open$' | head -n 1)
[ -n "$open_dialog" ] && timeout 10 xdotool windowactivate --sync "$open_dialog" 2>/dev/null
xdotool type --delay 20 "$(winepath -w "$work/empty.bin")"
xdotool key Return
expect "an empty image is refused by name" box "is empty."
xdotool key Return
expect "the image loaded before stays in the path field" text 1019 "$image"
retype 1026 "Main"
click 1020
expect "a typed \"Main\" makes Start refuse" box "Choose the target from the list."
xdotool key Return
expect "the refusal goes with Enter" no-box
retype 1026 "Main Board"
click 1020
expect "Start with \"Main Board\" typed runs" progress 5 --wait 120000
click 1014
expect "Stop during programming says what it leaves" status "Stop: $may_not_start"
click 1020
expect "the next update is under way" progress 5 --wait 120000
click 1015
expect "Close during the update asks first" box "An update is running."
xdotool key Return
expect "Enter keeps No: the update goes on" no-box
expect "the update goes on" progress 20 --wait 120000
click 1015
probe box-button "&Yes" && read -r x y <"$work/probe" && xdotool mousemove "$x" "$y" click 1
expect "Yes abandons the update and says so" status "Abandoned: $may_not_start"
expect "after Close the version field is empty" text 1017 ""
expect "after Close the temperature field is empty" text 1037 ""
# Get with no port open sends nothing, so it awaits no answer: its 3 s answer time-out must
# not name a silence of a device that was never asked.
click 1038
steady_status "no phase text after the abandoned update, no word of a device's silence \
through 4 s after Get with no port open" "Abandoned: $may_not_start" 4000
retype 1010 "COM1"
click 1003
expect "Open again" status "Open serial port"
steady_status "no phase text after Open again" "Open serial port"

echo "== a held line during an update: the update ends with a word, Get gives up too"
# A device that never raises CTS holds the line under hardware flow control; here the
# terminal's output is suspended, which the port shows the same way. The sender's held write
# ends the update within the bound on a write, and says so; Get (never disabled) then gives
# up within the same bound, and Close closes the port at once.
hold_line() {  # hold_line TCOOFF|TCOON
  perl -MPOSIX -e 'open(my $f, "+<", $ARGV[0]) or die "$ARGV[0]: $!";
    POSIX::tcflow(fileno($f), &{"POSIX::$ARGV[1]"}()) or die "tcflow: $!"' "$link" "$1"
}
click 1020
expect "the second transfer is under way" progress 5 --wait 120000
hold_line TCOOFF
check "the line is held" $? "tcflow failed"
expect "the held write ends the update and says so, naming the port" \
  box "The device is not taking data. COM1 took no data for 2.05 s" --wait 30000
expect "the status bar names the held line" status "The device is not taking data. COM1 took \
no data for 2.05 s; hardware flow control (RTS/CTS) may be holding the line."
xdotool key Return
expect "Enter dismisses the box" no-box
click 1038
expect "Get on the held line gives up and says so" box "The device is not taking data." \
  --wait 30000
xdotool key Return
expect "Enter dismisses Get's box" no-box
click 1015
expect "Close on the held line closes the port" status "Close Serial Port" --wait 10000
hold_line TCOON

echo "== a second update while \"Done\" is up, and Version under a box left open"
# The boxes hold up neither the window nor the reading of the line: Start again beside the
# "Done" box, and the second update completes exactly while the box waits; its own "Done"
# comes after the first is dismissed.
click 1003
expect "Open again" status "Open serial port"
rm -f "$work/received.bin"
click 1020
expect "the \"Done\" box of the first update" box "Done" --wait 180000
: >"$work/summary.json"
click 1020
wait_until 180 test -s "$work/summary.json"
cmp -s "$work/sample.bin" "$work/received.bin"
check "the update started beside the \"Done\" box reached the device byte for byte" $? \
  "$(stat -c %s "$work/received.bin" 2>/dev/null || echo no) bytes received"
expect "the second update's 100% under the first box" text 1024 "100%" --wait 30000
shoot "$shots/windows-dialog-second-update-under-done.png"
# The click on Start made the window active, not the box: its OK takes the click.
click_box_ok
expect "the second \"Done\" box opens after the first is dismissed" box "Done" --wait 10000
xdotool key Return
expect "Enter dismisses the second box" no-box
expect "a second after, the percentage reads 0%" text 1024 "0%"

echo "== closing the window"
close_by_window_manager
expect_exit "the window closes and the tool ends with status 0"
kill "$sim_pid" 2>/dev/null
device_status=0
wait_bounded "$sim_pid" 30 || device_status=$?
[ "$device_status" -eq 0 ] && grep -q '"violations":0' "$work/summary.json"
check "the device saw no violation" $? \
  "status $device_status, $(cat "$work/devsim.err" "$work/summary.json" 2>/dev/null)"

echo "== a device that reports Done after half the image"
# Types COM1 into a fresh window, presses Open and brings up the Open dialog with the
# keyboard in it: the start of each round below.
open_com1_and_chooser() {  # open_com1_and_chooser LABEL
  type_com1_and_open "$1"
  click 1018
  local chooser
  chooser=$(timeout 30 xdotool search --sync --onlyvisible --name '^Open$' | head -n 1)
  [ -n "$chooser" ] && timeout 10 xdotool windowactivate --sync "$chooser" 2>/dev/null
}
# The failure box, never "Done", the display back at 0, and Start offered again.
lying_device_round() {
  start_device --done-after 256
  pids+=("$sim_pid")
  start_and_check_window "lying device: " windows-dialog-lying.png
  open_com1_and_chooser "lying device: "
  xdotool type --delay 20 "$image"
  xdotool key Return
  expect "lying device: the image is loaded" status "File Size: 65536bytes"
  click 1020
  local what="The device reported Done after 256 of 512 blocks."
  local box="$what The firmware was not completely written; run the update again."
  expect "lying device: the failure box stands in front, never \"Done\"" box "$box" \
    --wait 120000
  expect "lying device: the status bar names the failure" status "$what"
  expect "lying device: the percentage is back at 0% under the box" text 1024 "0%"
  # The box left open holds nothing up: the window takes a click and the reply is read.
  click 1038
  expect "lying device: Get is answered while the failure box is up" text 1037 "25.5"
  probe box-button OK && read -r x y <"$work/probe" && xdotool mousemove "$x" "$y" click 1
  expect "lying device: a click on OK dismisses the failure box" no-box
  # Start is offered again: the device lies once per update, so the box comes once more.
  click 1020
  expect "lying device: Start is offered again and the next update is judged the same" \
    box "$box" --wait 120000
  # The click on Start made the window active, not the box: its OK takes the click.
  click_box_ok
  expect "lying device: a click on OK dismisses the second failure box" no-box
  close_by_window_manager
  expect_exit "lying device: the window closes and the tool ends with status 0"
  stop_device
}
lying_device_round

echo "== an image in a folder named outside ASCII, through the Open dialog"
# The Open dialog hands the path over as UTF-16; the tool must open it by that wide name,
# not by a narrow one in the ANSI code page, where "固件" does not exist.
unicode_folder_round() {
  local folder="$work/Prüfung 固件"
  mkdir -p "$folder"
  head -c 4096 "$work/sample.bin" >"$folder/fw.bin"
  start_device --updates 1 --image-out "$work/received-unicode.bin"
  pids+=("$sim_pid")
  start_and_check_window "Prüfung 固件: " windows-dialog-unicode.png
  open_com1_and_chooser "Prüfung 固件: "
  # Pasted, as a user copies a path from elsewhere: X input can only type the characters of
  # the keyboard's layout into Wine.
  printf '%s' "$(windows_path "$folder/fw.bin")" | xclip -selection clipboard >/dev/null 2>&1
  xdotool key ctrl+v Return
  probe status "File Size: 4096bytes"
  local loaded=$?
  check "Prüfung 固件: the image is loaded: \"File Size: 4096bytes\"" "$loaded" \
    "$(tail -n 3 "$work/probe")"
  if [ "$loaded" -ne 0 ]; then  # nothing to update with: the window and the device go
    shoot "$shots/windows-dialog-unicode-failed.png"
    kill "$tellwick_pid" "$sim_pid" 2>/dev/null
    return
  fi
  click 1020
  expect "Prüfung 固件: the \"Done\" box stands in front" box "Done" --wait 120000
  # The click on Start made the window active, not the box: its OK takes the click.
  click_box_ok
  # The simulated device leaves after its one update; once it has gone, the box naming the
  # lost port follows "Done" (queued behind it if the loss came first) and goes with its OK.
  wait_device_end
  expect "Prüfung 固件: the lost port is named after \"Done\"" box "Serial port COM1 was lost." \
    --wait 10000
  click_box_ok
  expect "Prüfung 固件: a click on OK dismisses the box" no-box
  close_by_window_manager
  expect_exit "Prüfung 固件: the window closes and the tool ends with status 0"
  cmp -s <(head -c 4096 "$work/sample.bin") "$work/received-unicode.bin"
  check "Prüfung 固件: the device received the image byte for byte" $? \
    "$(stat -c %s "$work/received-unicode.bin" 2>/dev/null || echo no) bytes received"
}
unicode_folder_round

echo "== the device goes away while the window rests with the port open"
start_window_and_open_com1() {  # start_window_and_open_com1 LABEL
  wine "$exe" >>"$work/tellwick.log" 2>&1 &
  tellwick_pid=$!
  pids+=("$tellwick_pid")
  probe where 1003 --wait 30000 >/dev/null
  type_com1_and_open "$1"
}
# With nothing to read, the receive thread waits on the driver for the next byte; the loss
# must still end that wait, be named and close the port.
idle_loss_round() {
  start_device
  pids+=("$sim_pid")
  # Opened with the keyboard alone: at start the keyboard is on Open, COM1 the port listed,
  # and Enter presses the button that has the focus.
  wine "$exe" >>"$work/tellwick.log" 2>&1 &
  tellwick_pid=$!
  pids+=("$tellwick_pid")
  expect "idle loss: at start the keyboard is on Open" focus 1003 --wait 30000
  # The window has its keyboard focus before the window manager has given it X's: the key
  # waits until the window is the active one.
  local id
  id=$(timeout 30 xdotool search --sync --onlyvisible --name "^$caption\$" | head -n 1)
  [ -n "$id" ] && timeout 10 xdotool windowactivate --sync "$id" 2>/dev/null
  expect "idle loss: the window active, the keyboard is still on Open" focus 1003 --wait 0
  xdotool key Return
  expect "idle loss: Enter on Open opens the port" status "Open serial port"
  stop_device
  expect "idle loss: within 5 s a box names the lost port" box "Serial port COM1 was lost." \
    --wait 5000
  expect "idle loss: the status bar keeps the loss" status "Serial port COM1 was lost."
  xdotool key Return
  expect "idle loss: Enter dismisses the box" no-box
  close_by_window_manager
  expect_exit "idle loss: the window closes and the tool ends with status 0"
}
idle_loss_round

echo "== a port that comes and goes while the window is open"
# Wine sends no device-change notice of its own. The port's MS-DOS name is given as a port
# driver gives it when its port comes (to COM1's device), and the notice is sent to the window
# as the system sends it; then both are taken back. Wine opens a port only through its own
# port table, so the new name is listed and chosen here, not opened.
hotplug_round() {
  start_device
  pids+=("$sim_pid")
  wine "$exe" >>"$work/tellwick.log" 2>&1 &
  tellwick_pid=$!
  pids+=("$tellwick_pid")
  probe where 1010 --wait 30000 >/dev/null
  retype 1010 "COM12"
  expect "hotplug: COM7 is given its name" dos-name COM7 '\Device\Serial0'
  expect "hotplug: the window is told" device-change arrival
  expect "hotplug: COM7 is listed within 2 s" entry 1010 COM7 --wait 2000
  expect "hotplug: the typed text stays" text 1010 "COM12" --wait 0
  # Chosen from the list with the mouse.
  click 1010
  xdotool key alt+Down
  if probe where-entry 1010 COM7; then
    read -r x y <"$work/probe"
    import -window root "$shots/windows-dialog-hotplug-list.png" 2>/dev/null
    xdotool mousemove "$x" "$y" click 1
  fi
  expect "hotplug: COM7 is chosen from the list" text 1010 "COM7"
  shoot "$shots/windows-dialog-hotplug-chosen.png"
  expect "hotplug: COM7 loses its name" dos-name COM7
  expect "hotplug: the window is told" device-change removal
  expect "hotplug: COM7 leaves the list within 2 s" no-entry 1010 COM7 --wait 2000
  expect "hotplug: the chosen port's text stays in the field" text 1010 "COM7" --wait 0
  expect "hotplug: COM1 is still listed" entry 1010 COM1 --wait 0
  close_by_window_manager
  expect_exit "hotplug: the window closes and the tool ends with status 0"
  stop_device
}
hotplug_round

echo "== Version on a silent device, then on an echoing line: the status bar says what it met"
# LABEL DEVICE-OPTION STATUS-TEXT
line_fault_round() {
  start_device "$2"
  pids+=("$sim_pid")
  start_window_and_open_com1 "$1: "
  click 1016
  expect "$1: within 5 s of Version the status bar reads \"$3\"" status "$3" --wait 5000
  close_by_window_manager
  expect_exit "$1: the window closes and the tool ends with status 0"
  stop_device
}
line_fault_round "silent device" --silent "No answer from the device."
line_fault_round "echoing line" --echo "Echo: TX and RX tied together, or a loopback adapter."

# Starts the device with DEVICE-OPTIONS and the tool, opens COM1 and loads the sample image.
start_tool_with_image() {  # start_tool_with_image CHECK-PREFIX DEVICE-OPTIONS...
  local prefix=$1
  shift
  start_device "$@"
  pids+=("$sim_pid")
  wine "$exe" >>"$work/tellwick.log" 2>&1 &
  tellwick_pid=$!
  pids+=("$tellwick_pid")
  probe where 1003 --wait 30000 >/dev/null
  open_com1_and_chooser "$prefix"
  xdotool type --delay 20 "$image"
  xdotool key Return
  expect "${prefix}the image is loaded" status "File Size: 65536bytes"
}

echo "== an update on a silent device: the status bar says what it waits for, and Stop ends it"
silent_update_round() {
  start_tool_with_image "silent update: " --silent
  click 1020
  local notice="Reset: no answer from the device for 10 s"
  expect "silent update: 10 s after Start the status bar reads \"$notice\"" status "$notice" \
    --wait 20000
  steady_status "silent update: the notice stands through the timer's ticks" "$notice"
  shoot "$shots/windows-dialog-silent-update.png"
  click 1014
  expect "silent update: Stop ends the wait and says so" status "Stop"
  close_by_window_manager
  expect_exit "silent update: the window closes and the tool ends with status 0"
  stop_device
}
silent_update_round

echo "== the close question withdrawn when the update ends under it"
# Close (the port's button) while the device holds back its DoneNotice: the question names the
# port and, left up, goes once the device confirms, "Done" in front in its place with the
# keyboard, the port still open. Then the window's close during a long erase of a device that
# reports Done early: the failure box takes the question's place, and the window stays.
close_question_round() {
  start_tool_with_image "close question: " --done-delay-ms 6000
  click 1020
  expect "close question: every block sent, the device's DoneNotice awaited" \
    status "Waiting for the device to confirm" --wait 120000
  click 1015
  expect "close question: Close asks about closing the port" \
    box "Closing the port stops it halfway, which can leave the device unable to start."
  import -window root "$shots/windows-dialog-close-port-question.png" 2>/dev/null
  expect "close question: once the device confirms, \"Done\" stands in front in its place" \
    box "Done" --wait 30000
  expect "close question: the status bar says Done" status "Done"
  xdotool key Return
  expect "close question: Enter dismisses \"Done\"" no-box
  click 1016
  expect "close question: the port stayed open: Version answers" text 1017 "1.2.10"
  click 1015
  expect "close question: Close with no update closes the port" text 1017 ""
  stop_device

  start_device --erase-ms 5000 --done-after 10
  pids+=("$sim_pid")
  click 1003
  expect "close question: Open again" status "Open serial port"
  click 1020
  expect "close question: the device erasing, its ReadyNotice awaited" status "Erase done"
  close_by_window_manager
  expect "close question: closing the window asks about the window" \
    box "Closing the window stops it halfway, which can leave the device unable to start."
  local what="The device reported Done after 10 of 512 blocks."
  expect "close question: once the device has lied, its failure box stands in front in its place" \
    box "$what The firmware was not completely written" --wait 30000
  xdotool key Return
  expect "close question: Enter dismisses the failure box" no-box
  click 1016
  expect "close question: the window stayed, the port open: Version answers" text 1017 "1.2.10"
  close_by_window_manager
  expect_exit "close question: the window closes and the tool ends with status 0"
  stop_device
}
close_question_round

echo "== a button's box waits behind the queue's box: Get on a held line under the failure box"
# A device that takes nothing more once block 20 has come: the update's write gives up and its
# failure box is up. Get, clicked beside it, gives up on the held line about 2 s later; its box
# waits behind the failure box, which has the keyboard again. Enter dismisses the failure box,
# Get's box comes in front with the keyboard, and Enter dismisses that one.
button_box_behind_queue_round() {
  local prefix="button box behind the queue: "
  start_tool_with_image "$prefix" --hold-after-block 20
  click 1020
  local failure="The firmware was not completely written; run the update again."
  expect "${prefix}the update's failure box stands in front" box "$failure" --wait 120000
  click 1038
  # The click has been taken once Get has the focus; the window then waits on the held write.
  expect "${prefix}the click on Get reached the window" focus 1038
  expect "${prefix}once Get has given up, the failure box is the only box, with the keyboard" \
    only-box "$failure" --wait 30000
  import -window root "$shots/windows-dialog-button-box-behind-queue.png" 2>/dev/null
  xdotool key Return
  expect "${prefix}Enter dismisses it, and Get's box stands alone in front" \
    only-box "The request was abandoned."
  xdotool key Return
  expect "${prefix}Enter dismisses Get's box" no-box
  close_by_window_manager
  expect_exit "${prefix}the window closes and the tool ends with status 0"
  stop_device
}
button_box_behind_queue_round

echo "== at 150 % (144 dots per inch): the same window, nothing cut"
# Wine takes the resolution from the registry when a program starts; the tool declares itself
# DPI-aware, so it is drawn at this resolution, not scaled up afterwards.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
start_and_check_window "at 144 dpi " windows-dialog-144dpi.png
close_by_window_manager
expect_exit "at 144 dpi the window closes and the tool ends with status 0"
wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1

echo "== at 200 % (192 dots per inch) on a 900-pixel-high screen: centred, title bar on it"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1
wine "$exe" >>"$work/tellwick.log" 2>&1 &
tellwick_pid=$!
pids+=("$tellwick_pid")
probe where 1003 --wait 30000 >/dev/null
id=$(xdotool search --onlyvisible --name "^$caption\$" | head -n 1)
# The window manager may move the window again after framing it: a bounded poll until five
# looks at its place in a row agree.
same=0 last=""
for _ in $(seq 200); do
  now=$(xwininfo -id "$id" 2>/dev/null | grep -E 'Absolute upper-left|Width:|Height:' | xargs)
  if [ -n "$now" ] && [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
  last=$now
  [ "$same" -ge 4 ] && break
  sleep 0.05
done
# The frame: the client window's place less the window manager's extents (left, right, top,
# bottom), on the 1440x900 screen.
read -r cx cy cw ch < <(xwininfo -id "$id" | awk '
  /Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
  /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')
read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | grep -o '[0-9, ]*$' |
  tr -d ' ' | tr ',' ' ')
fx=$((cx - left)) fy=$((cy - top)) fw=$((cw + left + right)) fh=$((ch + top + bottom))
[ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] && [ $((fx + fw)) -le 1440 ] && [ $((fy + fh)) -le 900 ] &&
  [ $(((2 * fx + fw - 1440) / 2)) -le 2 ] && [ $(((1440 - 2 * fx - fw) / 2)) -le 2 ]
check "at 192 dpi the window, frame and all, is centred on the 1440x900 screen" $? \
  "frame ${fw}x${fh}+${fx}+${fy}"
shoot "$shots/windows-dialog-192dpi.png"
close_by_window_manager
expect_exit "at 192 dpi the window closes and the tool ends with status 0"
wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
