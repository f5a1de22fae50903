#!/usr/bin/env bash
# Fails when an #include runs upward between the layers, or sideways between two folders of
# the same layer (the two toolkits, the two serial backends). From the bottom:
#   0 src/protocol, src/core
#   1 src/serial, src/update, src/service   (src/serial/posix, src/serial/win32: one backend each)
#   2 src/engine
#   3 src/dialog
#   4 src/ui/qt, src/ui/win32
#   5 src/app, tools/*
# A file directly under src/serial is shared by both backends and includes neither.
#   scripts/check-layers.sh [SOURCE_DIR]
set -uo pipefail
cd "${1:-$(dirname "$0")/..}"

# The folder an include path or a file's path belongs to, and that folder's layer.
folder_of() {
  case "$1" in
    src/serial/posix/* | serial/posix/*) echo serial/posix ;;
    src/serial/win32/* | serial/win32/*) echo serial/win32 ;;
    src/ui/qt/* | ui/qt/*) echo ui/qt ;;
    src/ui/win32/* | ui/win32/*) echo ui/win32 ;;
    src/app/* | app/*) echo app ;;
    src/*/*) p=${1#src/}; echo "${p%%/*}" ;;
    tools/*/*) p=${1#tools/}; echo "tools/${p%%/*}" ;;
    cli/* | devsim/*) echo "tools/${1%%/*}" ;;  # found through tools/ on the include path
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}
layer_of() {
  case "$1" in
    protocol | core) echo 0 ;;
    serial | serial/posix | serial/win32 | update | service) echo 1 ;;
    engine) echo 2 ;;
    dialog) echo 3 ;;
    ui/qt | ui/win32) echo 4 ;;
    app | tools/*) echo 5 ;;
    *) echo "" ;;
  esac
}

failures=0
checked=0
while IFS= read -r file; do
  from=$(folder_of "$file")
  from_layer=$(layer_of "$from")
  [ -n "$from_layer" ] || continue
  while IFS=: read -r line target; do
    checked=$((checked + 1))
    to=$(folder_of "$target")
    to_layer=$(layer_of "$to")
    [ -n "$to_layer" ] || continue  # a header of the same folder, found beside the file
    [ "$to" = "$from" ] && continue
    why=""
    if ((to_layer > from_layer)); then
      why="upward ($from is layer $from_layer, $to is layer $to_layer)"
    elif ((to_layer == from_layer)); then
      # The shared serial code is the backends' base: they include it, never the reverse.
      if ! { [ "$to" = serial ] && [[ "$from" == serial/* ]]; }; then
        why="sideways ($from and $to are both layer $from_layer)"
      fi
    fi
    if [ -n "$why" ]; then
      echo "$file:$line: #include \"$target\" runs $why"
      failures=$((failures + 1))
    fi
  done < <(grep -nE '^\s*#\s*include\s+"' "$file" | sed -E 's/^([0-9]+):\s*#\s*include\s+"([^"]+)".*/\1:\2/')
done < <(find src tools -name '*.h' -o -name '*.cpp' | sort)

echo "$checked includes checked, $failures running the wrong way"
((failures == 0))
