#!/usr/bin/env bash
# Stands in for a program when help2man asks it for --help: prints the program's own --help
# and, for a program with subcommands, each subcommand's --help under a "*Commands*" heading,
# shaped so that help2man makes one subsection per command. The program is named by
# TELLWICK_HELP_PROGRAM. Every word of the page's options comes from the program itself.
# With --commands, it prints only the names of the subcommands, one a line.
set -euo pipefail
program=${TELLWICK_HELP_PROGRAM:?TELLWICK_HELP_PROGRAM names the program}
case ${1:-} in
    --help | --commands) ;;
    *) echo "usage: TELLWICK_HELP_PROGRAM=PROGRAM $0 --help|--commands" >&2; exit 2 ;;
esac

# "-h,--help" reads better in the page as "-h, --help" (help2man bolds both halves then); a
# space of the gap before the description pays for it, so that the columns stay.
spaced_options() {
    sed -E -e 's/^( +-[[:alnum:]]),(--[^ ]+( [^ ]+)*) (  +)/\1, \2\4/' \
        -e 's/^( +-[[:alnum:]]),--/\1, --/'
}

top=$("$program" --help)
# The names under "Subcommands:", up to the blank line that ends the list.
mapfile -t commands < <(awk '/^Subcommands:/ { list = 1; next }
                             list && /^$/ { exit }
                             list && /^  [[:alnum:]]/ { print $1 }' <<<"$top")
if [ "$1" = --commands ]; then
    ((${#commands[@]} == 0)) || printf '%s\n' "${commands[@]}"
    exit 0
fi

if ((${#commands[@]} == 0)); then
    spaced_options <<<"$top"
    exit 0
fi

# The top-level help, its usage line followed by each command's usage ("or:" lines).
usages=""
for c in "${commands[@]}"; do
    usage=$("$program" "$c" --help | sed -n 's/^Usage: //p')
    usages+="  or:  ${usage}"$'\n'
done
awk -v usages="$usages" '{ print } /^Usage: / { printf "%s", usages }' <<<"$top" | spaced_options

# The paragraphs of the top-level help that every command's help repeats (its footer).
footer=$(awk '/^Subcommands:/ { list = 1; next } list && /^$/ { tail = 1; next } tail' <<<"$top")

printf '\n*Commands*\n\n'
for c in "${commands[@]}"; do
    help=$("$program" "$c" --help)
    # "tellwick-cli flash [OPTIONS]:" followed by an indented line is a subsection for help2man.
    sed -n 's/^Usage: \(.*\)$/\1:/p' <<<"$help"
    # The command's own description: the lines before "Usage:", indented.
    awk '/^Usage: / { exit } NF { print "  " $0 }' <<<"$help"
    echo
    # Its option and positional lists without their "Options:" headings, which would start
    # help2man's OPTIONS section; then any paragraph that is not the shared footer.
    awk -v footer="$footer" '
        BEGIN { n = split(footer, parts, /\n\n/); for (i = 1; i <= n; ++i) shared[parts[i]] = 1 }
        function flush() { if (para != "" && !(para in shared)) print "\n" para; para = "" }
        /^Usage: / { body = 1; next }
        !body { next }
        /^[^ ].*:$/ { next }
        /^  / { print; next }
        /^$/ { flush(); next }
        { para = para == "" ? $0 : para "\n" $0 }
        END { flush() }' <<<"$help" | spaced_options
    echo
done
