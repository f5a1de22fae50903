# bash completion for tellwick-cli.
# The commands, options and --target values are read from the program's own --help, so the
# completion follows the installed version; port paths come from `tellwick-cli ports`.

# Prints "NAME<TAB>VALUE" for every option of a --help text; VALUE is the option's value type
# (such as FILE or TARGET:{main,panel,spi}), empty for a flag.
_tellwick_cli_options() {
    awk '/^ +-/ {
        sub(/^ +/, ""); sub(/  .*/, "")
        n = split($0, word, " "); value = n > 1 ? word[2] : ""
        if (value == "REQUIRED") value = ""
        m = split(word[1], name, ",")
        for (i = 1; i <= m; ++i) print name[i] "\t" value
    }'
}

_tellwick_cli() {
    local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--target=pa" arrives as "--target" "=" "pa" where "=" breaks words (bash), as one word
    # otherwise (zsh, fish); in one word, the candidates keep the "--target=".
    local assigned=""
    if [[ $cur == "=" ]]; then
        cur=""
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        assigned=$prev=
        cur=${cur#*=}
    fi
    COMPREPLY=()
    _tellwick_cli_reply "$program" "$cur" "$prev"
    if [[ -n $assigned ]]; then
        COMPREPLY=("${COMPREPLY[@]/#/$assigned}")
    fi
    return 0
}

# Fills COMPREPLY for the word CUR after the word PREV.
_tellwick_cli_reply() {
    local program=$1 cur=$2 prev=$3

    local top
    top=$("$program" --help 2>/dev/null) || return 0
    local commands
    commands=$(awk '/^Subcommands:/ { list = 1; next }
                    list && /^$/ { exit }
                    list && /^  [[:alnum:]]/ { print $1 }' <<<"$top")

    # The command is the first word that names one.
    local command="" i
    for ((i = 1; i < COMP_CWORD; ++i)); do
        if grep -qxF -- "${COMP_WORDS[i]}" <<<"$commands"; then
            command=${COMP_WORDS[i]}
            break
        fi
    done

    local options
    options=$(_tellwick_cli_options <<<"$top")
    if [[ -n $command ]]; then
        options+=$'\n'$("$program" "$command" --help 2>/dev/null | _tellwick_cli_options)
    fi

    # The value of an option.
    local value
    value=$(awk -F'\t' -v name="$prev" '$1 == name { print $2; exit }' <<<"$options")
    if [[ -n $value ]]; then
        if [[ $value == *"{"*"}"* ]]; then
            value=${value#*\{}
            value=${value%\}*}
            mapfile -t COMPREPLY < <(compgen -W "${value//,/ }" -- "$cur")
        elif [[ $prev == --port || $prev == -p ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$("$program" ports 2>/dev/null | cut -f1)" -- "$cur")
            # A path that the list does not hold, such as a link to a pseudo-terminal.
            if ((${#COMPREPLY[@]} == 0)); then
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            fi
        elif [[ $value == FILE* ]]; then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
        return 0
    fi

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(cut -f1 <<<"$options" | sort -u)" -- "$cur")
    elif [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    fi
    return 0
}

# For other shells: prints the candidates for the last of the words given, one a line.
_tellwick_cli_candidates() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _tellwick_cli
    ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}"
}

complete -F _tellwick_cli tellwick-cli
