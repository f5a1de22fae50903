#!/bin/sh
# Strips a program for the package as Debian's own tools do: the symbols and the .comment
# and .note sections (the compiler's name and version) go.
exec strip --remove-section=.comment --remove-section=.note --strip-unneeded "$@"
