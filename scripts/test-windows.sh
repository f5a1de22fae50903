#!/usr/bin/env bash
# The Windows build and its tests. Installs the cross compiler and Wine when missing,
# cross-builds the core, tellwick-cli.exe and the portable test suites with mingw-w64, runs
# the suites under Wine, then tellwick-cli.exe and the dialog tellwick.exe end to end against
# the native simulated device, its pseudo-terminal mapped to COM1; last it makes the installer
# and the portable zip (scripts/package-windows.sh) and installs, upgrades and removes them
# under Wine. Wine runs only inside a private mount namespace
# whose /dev holds no serial port of this machine (scripts/windows/sandbox.sh). Needs root.
#   scripts/test-windows.sh
#   BUILD_DIR=... scripts/test-windows.sh     where the native simulated device is built
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler cache hits across checkouts in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
BUILD_DIR=${BUILD_DIR:-build}
WINDOWS_BUILD_DIR=build-windows  # the preset's folder
start=$SECONDS
phase_start=$SECONDS
phase() {
  echo "   ($((SECONDS - phase_start)) s)"
  phase_start=$SECONDS
  echo "== $*"
}

echo "== Packages"
scripts/install-deps.sh
# The dialog's end-to-end run needs an X server, a window manager, an input driver, the
# clipboard and a screenshot tool.
# The installer is built with wixl and msitools, the portable zip with zip.
PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 xvfb openbox xdotool x11-utils imagemagick
          xclip wixl msitools zip unzip)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
fi

phase "Cross build (mingw-w64, posix threads, static)"
cmake --preset windows >/dev/null
cmake --build --preset windows

phase "The simulated device, native"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target tellwick-devsim

phase "Test suites under Wine, in a private /dev"
# The engine's timing tests run on a sped-up clock, where a 100 ms stall of Wine's scheduler
# on a busy machine already breaks a margin; a suite that fails is run once more. A crash or
# a wrong answer fails both runs.
# One X server for the whole run: the window bridge's suite makes windows, and every Wine
# process of the run shares the desktop that the first one makes.
# Each suite has a bound of its own (TIMEOUT); the whole run has one as well.
scripts/windows/sandbox.sh "$WINDOWS_BUILD_DIR/wineprefix" timeout 3600 \
  scripts/windows/with-x-server.sh \
  ctest --test-dir "$WINDOWS_BUILD_DIR" --output-on-failure -j2 --repeat until-pass:2 \
  --timeout 600 ${CTEST_ARGS:-}

phase "tellwick-cli.exe end to end under Wine, COM1 on the simulated device"
scripts/windows/sandbox.sh "$WINDOWS_BUILD_DIR/wineprefix" \
  timeout 1200 scripts/windows/end-to-end.sh "$WINDOWS_BUILD_DIR/bin/tellwick-cli.exe" \
  "$BUILD_DIR/bin/tellwick-devsim"

phase "tellwick.exe end to end under Wine and Xvfb, driven by X input, COM1 on the simulated device"
# A hang of the window or of an input event must not hold CI up: ten minutes at most.
scripts/windows/sandbox.sh "$WINDOWS_BUILD_DIR/wineprefix" \
  timeout 600 scripts/windows/dialog-end-to-end.sh "$WINDOWS_BUILD_DIR/bin/tellwick.exe" \
  "$WINDOWS_BUILD_DIR/tests/tellwick-dialog-check.exe" "$BUILD_DIR/bin/tellwick-devsim" \
  "$WINDOWS_BUILD_DIR/screenshots"

phase "The installer and the portable zip under Wine: install, upgrade, uninstall"
# The upgrade needs a higher version than the version block's; Windows Installer compares
# the first three fields only.
scripts/package-windows.sh
VERSION=1.0.99.1 scripts/package-windows.sh >/dev/null
version=$(sed -n 's/.*VALUE "ProductVersion", "\([0-9.]*\)".*/\1/p' res/windows/tellwick.rc)
# A prefix of its own, fresh each time: an install must not meet one from an earlier run.
rm -rf "$WINDOWS_BUILD_DIR/wineprefix-package"
scripts/windows/sandbox.sh "$WINDOWS_BUILD_DIR/wineprefix-package" \
  timeout 600 scripts/windows/package-end-to-end.sh \
  "$WINDOWS_BUILD_DIR/dist/Tellwick-$version-x64.msi" \
  "$WINDOWS_BUILD_DIR/dist/Tellwick-1.0.99.1-x64.msi" \
  "$WINDOWS_BUILD_DIR/dist/Tellwick-$version-x64.zip" "$BUILD_DIR/bin/tellwick-devsim"

phase "Done"
echo "The Windows step took $((SECONDS - start)) s"
