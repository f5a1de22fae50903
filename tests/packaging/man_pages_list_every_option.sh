#!/usr/bin/env bash
# Every option that the --help of tellwick, tellwick-cli and tellwick-devsim lists appears in
# their man pages, each command's options under that command's heading; the dialog's page
# names every button of the dialog in bold.
#   man_pages_list_every_option.sh BIN_DIR MAN_DIR DIALOG_TEMPLATE_HEADER
set -euo pipefail
bin=$1 man=$2 template=$3
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A page as plain words: troff's escapes for hyphens, fonts and spacing removed.
plain() { sed -E -e 's/\\-/-/g' -e 's/\\f(\(..|.)//g' -e 's/\\[,/&]//g' "$@"; }
# The lines of a page from the heading that matches $1 up to the next heading of the same
# or a higher level ($2: "SH" or "SS|SH").
part() {
    awk -v start="$1" -v stop="^[.](${2}) " '
        !done && $0 ~ start { on = 1; print; next }
        on && $0 ~ stop { on = 0; done = 1 }
        on' "$3"
}
# The option names of a --help text: "-p" and "--port" from "  -p,--port TEXT  Serial...".
option_names() {
    awk '/^ +-/ { sub(/^ +/, ""); sub(/  .*/, ""); split($0, w, " ")
                  n = split(w[1], name, ","); for (i = 1; i <= n; ++i) print name[i] }'
}
# Whether the text on stdin holds $1 as a whole option name, not as part of a longer one.
holds_option() { grep -qE -- "(^|[^[:alnum:]-])$1([^[:alnum:]-]|$)"; }

check_options() {  # HELP_TEXT PAGE_PART WHAT
    local names name count=0
    names=$(option_names <<<"$1")
    [ -n "$names" ] || fail "$3: --help lists no options (is the help format still understood?)"
    for name in $names; do
        holds_option "$name" <<<"$2" || fail "$3: $name is in --help but not in the page"
        count=$((count + 1))
    done
    echo "$3: $count option names checked"
}

# tellwick-cli: the global options under OPTIONS, each command's under its own heading.
page=$man/tellwick-cli.1
[ -s "$page" ] || fail "no page $page"
top=$("$bin/tellwick-cli" --help)
check_options "$top" "$(plain "$page" | part '^[.]SH OPTIONS' SH /dev/stdin)" "tellwick-cli"
commands=$(awk '/^Subcommands:/ { list = 1; next } list && /^$/ { exit }
                list && /^  [[:alnum:]]/ { print $1 }' <<<"$top")
[ -n "$commands" ] || fail "tellwick-cli --help lists no commands"
for command in $commands; do
    section=$(plain "$page" | part "^[.]SS \"tellwick-cli $command( |\")" 'SS|SH' /dev/stdin)
    if [ -z "$section" ]; then
        fail "tellwick-cli $command has no heading of its own in the page"
        continue
    fi
    check_options "$("$bin/tellwick-cli" "$command" --help)" "$section" "tellwick-cli $command"
done

# tellwick-devsim: one list of options.
page=$man/tellwick-devsim.1
[ -s "$page" ] || fail "no page $page"
check_options "$("$bin/tellwick-devsim" --help)" "$(plain "$page")" "tellwick-devsim"

# tellwick: its options, which it answers without a window, and each button as the dialog
# labels it, in bold.
page=$man/tellwick.1
[ -s "$page" ] || fail "no page $page"
check_options "$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/tellwick" --help)" "$(plain "$page")" "tellwick"
buttons=$(sed -nE 's/.*ControlKind::PushButton, *control_id::[[:alnum:]]+, *"([^"]+)".*/\1/p' \
          "$template")
[ "$(wc -l <<<"$buttons")" -ge 5 ] || fail "found too few buttons in $template"
while read -r button; do
    grep -qE "^[.]BR? ${button}( |$)|\\\\fB${button}\\\\f" "$page" ||
        fail "tellwick: the button \"$button\" is not named in the page"
done <<<"$buttons"
echo "tellwick: $(wc -l <<<"$buttons") buttons named in the page"

((failures == 0)) || { echo "$failures failures"; exit 1; }
