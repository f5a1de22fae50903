#!/usr/bin/env bash
# The Windows installer and the portable zip under Wine, as a user meets them: the MSI
# installed silently, the installed tellwick-cli.exe against the native simulated device on
# COM1 (version, and a flash that the device receives byte for byte), the installed
# tellwick.exe showing its window; a higher version installed over it (one copy remains, the
# newer one); a silent uninstall that leaves no file, shortcut or PATH entry; the zip unpacked
# elsewhere and its tellwick-cli.exe run. Run inside scripts/windows/sandbox.sh, with a Wine
# prefix of its own (an install must not meet one from an earlier run).
#   scripts/windows/package-end-to-end.sh MSI NEWER_MSI ZIP DEVSIM
# Prints one line per check and ends with "N passed, N failed"; exits 1 if any failed.
set -uo pipefail

msi=$(realpath "$1")
newer_msi=$(realpath "$2")
zip=$(realpath "$3")
devsim=$(realpath "$4")
[ "${TELLWICK_IN_SANDBOX:-}" = 1 ] || { echo "package-end-to-end.sh: run it through sandbox.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/tellwick-package-e2e-XXXXXX)
link="$work/com1"
caption="Orlam wireless system update tools"
install_dir="$WINEPREFIX/drive_c/Program Files/Tellwick"
environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# shellcheck source=scripts/windows/check-helpers.sh
source "$(dirname "$0")/check-helpers.sh"
# shellcheck source=scripts/windows/x-session.sh
source "$(dirname "$0")/x-session.sh"

cleanup() {
  stop_device
  stop_background
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

msiexec() {  # msiexec ARGS...: the installer's own status in $status
  status=0
  wine msiexec "$@" >"$work/msiexec.log" 2>&1 || status=$?
}
# The products that the installed-programs list shows under the name Tellwick, one
# "DisplayVersion" line each.
installed_versions() {
  wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' |
    awk '/^HKEY/ { tellwick = 0 } /DisplayName.*REG_SZ *Tellwick$/ { tellwick = 1 }
         /DisplayVersion/ { version = $NF } /^$/ { if (tellwick) print version; tellwick = 0 }
         END { if (tellwick) print version }'
}
# The Start-menu shortcuts named Tellwick. Windows puts a per-machine one into the common
# Start menu; Wine's installer puts it into the user's: either counts, and none may be left.
shortcuts() {
  find "$WINEPREFIX/drive_c" -path '*/Start Menu/*' -name Tellwick.lnk 2>/dev/null
}
# The installed-programs list takes a product's icon from the installer's product entry.
product_icon() {
  wine reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *ProductIcon *REG_SZ *//p'
}
system_path() {
  wine reg query "$environment_key" /v PATH 2>/dev/null | tr -d '\r' | grep -i 'PATH'
}

echo "== an X server, a fresh prefix, COM1 on the simulated device"
# Before Wine's first program, whose desktop the dialog's window later joins.
start_x_server 1024x768
start_device --version-answer 3.14.15
map_com1_to_link

echo "== silent install"
msiexec /i "$(winepath -w "$msi")" /qn
check "msiexec /i /qn ends with status 0" "$status" "status $status: $(tail -n 3 "$work/msiexec.log")"
[ -f "$install_dir/tellwick.exe" ] && [ -f "$install_dir/tellwick-cli.exe" ]
check "both programs are in Program Files\\Tellwick" $? "$(ls -la "$install_dir" 2>&1)"
[ "$(shortcuts | wc -l)" -eq 1 ] && grep -qa 'tellwick\.exe' "$(shortcuts)"
check "the Start menu holds the shortcut to the dialog" $? "found: $(shortcuts)"
system_path | grep -qiF 'C:\Program Files\Tellwick'
check "the install folder is on the system PATH" $? "$(system_path)"
[ "$(installed_versions)" = 1.0.0.1 ]
check "the installed programs list Tellwick 1.0.0.1 once" $? "$(installed_versions | tr '\n' ' ')"
icon=$(product_icon)
[ -n "$icon" ] && cmp -s "$(winepath -u "$icon" 2>/dev/null)" "$(dirname "$0")/../../res/windows/tellwick.ico"
check "the installed programs list shows the application icon" $? "ProductIcon '$icon'"

cli="C:\\Program Files\\Tellwick\\tellwick-cli.exe"
echo "== the installed tellwick-cli.exe"
run_wine "$cli" version --port COM1
[ "$status" -eq 0 ] && [ "$(cat "$work/out")" = 3.14.15 ]
check "version --port COM1 prints 3.14.15" $? "status $status, stdout '$(cat "$work/out")', $(tail -n 1 "$work/err")"
# A new console finds the tool through PATH.
run_wine cmd /c "tellwick-cli --version"
grep -q '1\.0\.0\.1' "$work/out"
check "a console finds tellwick-cli on PATH" $? "status $status, $(cat "$work/out" "$work/err")"
stop_device
write_sample "$work/sample.bin"
start_device --updates 1 --image-out "$work/received.bin" --summary "$work/summary.json"
run_wine "$cli" flash --port COM1 --image "$(windows_path "$work/sample.bin")" --timeout 180
check "flash exits 0" "$status" "status $status, last line: $(tail -n 1 "$work/err")"
device_status=0
# The device ends by itself after a whole update only.
if [ "$status" -eq 0 ]; then
  wait_device_end || device_status=$?
else
  stop_device
fi
cmp -s "$work/sample.bin" "$work/received.bin" && [ "$device_status" -eq 0 ]
check "the device received the image byte for byte, no violation" $? \
  "device status $device_status, $(stat -c %s "$work/received.bin" 2>/dev/null || echo no) bytes"

echo "== the installed tellwick.exe shows its window"
wine "C:\\Program Files\\Tellwick\\tellwick.exe" >"$work/tellwick.log" 2>&1 &
dialog_pid=$!
pids+=("$dialog_pid")
window=$(timeout 60 xdotool search --sync --onlyvisible --name "^$caption\$" 2>/dev/null | head -n 1)
check "the window \"$caption\" is shown" "$([ -n "$window" ]; echo $?)" "no such window"
[ -n "$window" ] && xdotool windowclose "$window" 2>/dev/null
kill "$dialog_pid" 2>/dev/null
wait_bounded "$dialog_pid" 10 2>/dev/null

echo "== a higher version installed over it"
newer_version=$(basename "$newer_msi" | sed 's/^Tellwick-\(.*\)-x64\.msi$/\1/')
msiexec /i "$(winepath -w "$newer_msi")" /qn
check "msiexec /i /qn of $newer_version ends with status 0" "$status" "status $status"
[ "$(installed_versions)" = "$newer_version" ]
check "one copy remains, the newer one" $? "listed: $(installed_versions | tr '\n' ' ')"
[ "$(system_path | grep -oi 'C:\\Program Files\\Tellwick' | wc -l)" -eq 1 ]
check "the install folder is on PATH once" $? "$(system_path)"
[ -f "$install_dir/tellwick-cli.exe" ] && [ "$(shortcuts | wc -l)" -eq 1 ]
check "the programs and the shortcut are in place" $? "$(ls "$install_dir" 2>&1)"

echo "== silent uninstall"
msiexec /x "$(winepath -w "$newer_msi")" /qn
check "msiexec /x /qn ends with status 0" "$status" "status $status"
[ -z "$(find "$install_dir" -type f 2>/dev/null)" ]
check "no file is left in Program Files\\Tellwick" $? "$(find "$install_dir" -type f 2>/dev/null)"
[ -z "$(shortcuts)" ]
check "no shortcut is left" $? "$(shortcuts)"
! system_path | grep -qiF 'C:\Program Files\Tellwick'
check "the install folder is off PATH" $? "$(system_path)"
[ -z "$(installed_versions)" ]
check "the installed programs list no Tellwick" $? "$(installed_versions | tr '\n' ' ')"

echo "== the portable zip, unpacked elsewhere"
mkdir "$work/portable"
unzip -q "$zip" -d "$work/portable"
portable_cli=$(find "$work/portable" -name tellwick-cli.exe | head -n 1)
run_wine "$portable_cli" --version
[ "$status" -eq 0 ] && grep -q '1\.0\.0\.1' "$work/out"
check "its tellwick-cli.exe --version names 1.0.0.1" $? "status $status, $(cat "$work/out" "$work/err")"
start_device --version-answer 2.7.18
run_wine "$portable_cli" version --port COM1
[ "$status" -eq 0 ] && [ "$(cat "$work/out")" = 2.7.18 ]
check "its tellwick-cli.exe version --port COM1 prints 2.7.18" $? "status $status, $(tail -n 1 "$work/err")"
stop_device
[ -f "$(dirname "$portable_cli")/tellwick.exe" ] && [ -f "$(dirname "$portable_cli")/README.txt" ]
check "the zip holds tellwick.exe and README.txt beside it" $? "$(ls "$(dirname "$portable_cli")")"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
