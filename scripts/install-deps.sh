#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing, and the
# ones named as arguments.
set -euo pipefail
PACKAGES=(build-essential cmake ninja-build pkg-config ccache libgtest-dev libgmock-dev
          libudev-dev qt6-base-dev libcli11-dev clang libclang-rt-14-dev xvfb help2man zsh fish
          "$@")
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
