#!/usr/bin/env bash
# The bash completion of tellwick-cli, driven as bash drives it: COMP_WORDS and COMP_CWORD
# set, the completion function called, COMPREPLY read.
#   completion_test.sh TELLWICK_CLI COMPLETION_FILE
set -euo pipefail
cli=$(realpath "$1")
source "$2"
failures=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch fw.bin fw-old.bin ttyLINK
# The serial ports of the machine running the test are not known in advance, so a stand-in
# lists two adapters; everything else it passes to the real program.
mkdir bin
cat >bin/tellwick-cli <<STANDIN
#!/bin/sh
[ "\$1" = ports ] && { printf '/dev/ttyUSB0\tFT232R USB UART\n/dev/ttyUSB1\tCP2102\n'; exit 0; }
exec "$cli" "\$@"
STANDIN
chmod +x bin/tellwick-cli

# complete PROGRAM WORD... : the sorted candidates for the last word.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tellwick_cli
    printf '%s\n' "${COMPREPLY[@]}" | sort | xargs
}
# expect exact|contains WANTED WORD...
expect() {
    local how=$1 wanted=$2
    shift 2
    local got missing=""
    got=$(complete_words "$@")
    if [ "$how" = exact ]; then
        [ "$got" = "$wanted" ] || missing="exactly [$wanted]"
    else
        for w in $wanted; do
            grep -qw -- "$w" <<<"$got" || missing+=" $w"
        done
    fi
    if [ -n "$missing" ]; then
        echo "FAIL: [$*] gave [$got], wanted $how $missing"
        failures=$((failures + 1))
    else
        echo "ok: [$*] -> [$got]"
    fi
}

p=bin/tellwick-cli
expect contains "calibrate flash ports temperature version" $p ""
expect exact "flash" $p fl
expect contains "--help --image --port --target --timeout --trace" $p flash --
expect exact "--trace" $p --tr
expect exact "main panel spi" $p --trace flash --target ""
expect exact "panel" $p flash --target = p
expect exact "--target=panel" $p flash --target=p
expect exact "/dev/ttyUSB0 /dev/ttyUSB1" $p version --port ""
expect exact "/dev/ttyUSB1" $p flash -p /dev/ttyUSB1
expect exact "ttyLINK" $p temperature --port tty
expect exact "fw-old.bin fw.bin" $p flash --port /dev/ttyUSB0 --image fw
expect exact "" $p flash --port /dev/ttyUSB0 ""
expect exact "" $p calibrate --port /dev/ttyUSB0 ""
expect exact "" $p flash --timeout ""
# The real program: the ports it lists itself, where this machine has any (the stand-in above
# tries the completion of listed ports everywhere).
real_ports=$("$cli" ports | cut -f1 | sort | xargs)
if [ -n "$real_ports" ]; then
    expect exact "$real_ports" "$cli" version --port ""
else
    echo "skipped: this machine has no serial port for the real program to list"
fi

((failures == 0)) || { echo "$failures failures"; exit 1; }
