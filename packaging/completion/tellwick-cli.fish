# fish completion for tellwick-cli. It asks the bash completion, which the package installs
# under share/bash-completion and which reads the commands and options from --help, for the
# candidates of the word under the cursor.
set -g __tellwick_cli_bash_completion (path normalize (status current-filename)/../../../bash-completion/completions/tellwick-cli)

function __tellwick_cli_candidates
    set -l current (commandline -ct)
    set -q current[1]; or set current ''
    bash -c 'source "$0" && _tellwick_cli_candidates "$@"' $__tellwick_cli_bash_completion \
        (commandline -opc) $current[1] 2>/dev/null
end

complete -c tellwick-cli -f -a '(__tellwick_cli_candidates)'
