#!/usr/bin/env bash
# zsh's and fish's completion of tellwick-cli, installed as the package installs them: each
# finds the bash completion beside it and gives its candidates.
#   other_shells_completion_test.sh BUILD_DIR
set -euo pipefail
build=$1
failures=0

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
export PATH="$prefix/bin:$PATH"
cd "$prefix"
touch fw.bin

# check SHELL WANTED WORD... : the candidates for the last word, sorted, on one line.
check() {
    local shell=$1 wanted=$2 raw got
    shift 2
    case $shell in
        zsh)
            # Outside a completion widget compadd is not there; a stand-in prints what it is given.
            raw=$(zsh -f -c 'fpath=("$0" $fpath); autoload -U _tellwick-cli
                             compadd() { print -rl -- "${(@P)${@[-1]}}" }
                             words=("$@"); CURRENT=$#; _tellwick-cli' \
                      "$prefix/share/zsh/vendor-completions" "$@") || true ;;
        fish)
            raw=$(fish --no-config -c 'source $argv[1]; complete -C "$argv[2]"' \
                      "$prefix/share/fish/vendor_completions.d/tellwick-cli.fish" "$*") || true ;;
    esac
    got=$(cut -f1 <<<"$raw" | sort | xargs)
    if [ "$got" = "$wanted" ]; then
        echo "ok: $shell [$*] -> [$got]"
    else
        echo "FAIL: $shell [$*] gave [$got], wanted [$wanted]"
        failures=$((failures + 1))
    fi
}

for shell in zsh fish; do
    check $shell "flash" tellwick-cli fl
    check $shell "main panel spi" tellwick-cli flash --target ""
    check $shell "--target=panel" tellwick-cli flash --target=p
    check $shell "fw.bin" tellwick-cli flash --image fw
done

((failures == 0)) || { echo "$failures failures"; exit 1; }
