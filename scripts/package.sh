#!/usr/bin/env bash
# Builds the Debian package from a clean build directory in Release, with Debian's build flags
# (hardening included), and checks it with lintian: any error or warning fails the script.
# Only what the package holds is built, not the tests.
#   scripts/package.sh                      gives build-package/tellwick_<version>_<arch>.deb
#   BUILD_DIR=... scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
scripts/install-deps.sh lintian dpkg-dev man-db
BUILD_DIR=${BUILD_DIR:-build-package}

rm -rf "$BUILD_DIR"
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g \
        dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELLWICK_BUILD_TESTS=OFF \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DCMAKE_STRIP="$PWD/packaging/strip.sh"
cmake --build "$BUILD_DIR" -j"$(nproc)" --target tellwick_package_contents
(cd "$BUILD_DIR" && cpack -G DEB)
deb=$(echo "$BUILD_DIR"/tellwick_*.deb)

# man finds each program's page by name where the package puts it.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for program in "$unpacked"/usr/bin/*; do
    MANPATH="$unpacked/usr/share/man" man -w "$(basename "$program")" >/dev/null
done

lintian --display-info --fail-on error,warning "$deb"
echo "$deb: no lintian errors or warnings"
