#!/usr/bin/env bash
# Makes a program's man page from its own --help with help2man, adds the hand-written
# sections of the include files, and writes PAGE and PAGE.gz (compressed as Debian wants).
#   make-page.sh PROGRAM VERSION PAGE INCLUDE [--if-command COMMAND INCLUDE]...
# An include given with --if-command is added only when PROGRAM --help lists COMMAND among
# its subcommands, so that examples of a command never appear before the command does.
set -euo pipefail
[ $# -ge 4 ] || { echo "usage: $0 PROGRAM VERSION PAGE INCLUDE [--if-command COMMAND INCLUDE]..." >&2; exit 2; }
program=$1 version=$2 page=$3
includes=(--include "$4")
shift 4
listed=$(TELLWICK_HELP_PROGRAM=$program "$(dirname "$0")/help-for-man.sh" --commands)
while [ $# -gt 0 ]; do
    [ "$1" = --if-command ] && [ $# -ge 3 ] || { echo "$0: bad argument '$1'" >&2; exit 2; }
    if grep -qx -- "$2" <<<"$listed"; then includes+=(--include "$3"); fi
    shift 3
done

name=$(basename "$program")
mkdir -p "$(dirname "$page")"
TELLWICK_HELP_PROGRAM=$program help2man --no-info --section=1 \
    --version-string="$name $version" "${includes[@]}" --output="$page.tmp" \
    "$(dirname "$0")/help-for-man.sh"
# A command's heading loses the colon that marked it for help2man, and its description
# starts a plain paragraph under the heading rather than an indented one.
sed -E -e '/^\.SS "/{s/:"$/"/;n;s/^\.IP$/.PP/}' "$page.tmp" >"$page"
rm "$page.tmp"
gzip -9n -c "$page" >"$page.gz"
