#!/usr/bin/env bash
# Makes the Windows installer and the portable zip from the cross build:
#   build-windows/dist/Tellwick-<version>-x64.msi   (wixl, Debian's msitools)
#   build-windows/dist/Tellwick-<version>-x64.zip   (both programs and a short text on use)
# The version is the one of the version block in res/windows/tellwick.rc, the place where it
# is written once; VERSION=... gives an installer of another version from the same programs
# (the upgrade test installs one over the other).
#   cmake --preset windows && cmake --build --preset windows && scripts/package-windows.sh
# In CI (CI set) a missing wixl or zip is installed; elsewhere the script says what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
WINDOWS_BUILD_DIR=build-windows  # the preset's folder
bin="$WINDOWS_BUILD_DIR/bin"
dist="$WINDOWS_BUILD_DIR/dist"

fail() {
  echo "package-windows.sh: $*" >&2
  exit 1
}

for exe in tellwick.exe tellwick-cli.exe; do
  [ -f "$bin/$exe" ] || fail "$bin/$exe is missing: cross-build first" \
    "(cmake --preset windows && cmake --build --preset windows)"
done

missing=()
command -v wixl >/dev/null || missing+=(wixl)
command -v msibuild >/dev/null || missing+=(msitools)
command -v zip >/dev/null || missing+=(zip)
if ((${#missing[@]})); then
  [ -n "${CI:-}" ] || fail "not installed: ${missing[*]}; apt-get install ${missing[*]}" \
    "(wixl builds the installer, msitools edits it, zip packs the portable folder)"
  scripts/install-deps.sh "${missing[@]}"
fi

rc_version=$(sed -n 's/.*VALUE "ProductVersion", "\([0-9.]*\)".*/\1/p' res/windows/tellwick.rc)
[[ "$rc_version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  fail "no ProductVersion in the version block of res/windows/tellwick.rc"
version=${VERSION:-$rc_version}
name="Tellwick-$version-x64"

mkdir -p "$dist"
dist=$(realpath "$dist")
rm -f "$dist/$name.msi" "$dist/$name.zip"
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT

# The programs as shipped: without the debug information of the build, a third of the size.
mkdir "$staging/bin"
for exe in tellwick.exe tellwick-cli.exe; do
  x86_64-w64-mingw32-strip -o "$staging/bin/$exe" "$bin/$exe"
done
# wixl finds the files named in the source beside it.
mkdir "$staging/msi"
cp packaging/windows/tellwick.wxs res/windows/tellwick.ico "$staging/bin/"*.exe "$staging/msi/"
(cd "$staging/msi" && wixl --arch x64 -D Version="$version" -o "$dist/$name.msi" tellwick.wxs)
# wixl has no element for an environment variable: the install folder goes on the system
# PATH (appended, taken off again on uninstall) through the installer's own table and
# actions, added to the database afterwards.
msibuild "$dist/$name.msi" -q "CREATE TABLE \`Environment\` (\`Environment\` CHAR(72) NOT NULL,
  \`Name\` CHAR(255) NOT NULL LOCALIZABLE, \`Value\` CHAR(255) LOCALIZABLE,
  \`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`Environment\`)"
msibuild "$dist/$name.msi" -q "INSERT INTO \`Environment\`
  (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`)
  VALUES ('PathEntry', '=-*PATH', '[~];[INSTALLDIR]', 'ConsoleTool')"
for action in RemoveEnvironmentStrings:3300 WriteEnvironmentStrings:5200; do
  msibuild "$dist/$name.msi" -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`)
    VALUES ('${action%%:*}', ${action##*:})"
done

# The zip holds one folder, so that unpacking it anywhere gives Tellwick-<version>-x64\.
mkdir "$staging/$name"
cp "$staging/bin/"*.exe "$staging/$name/"
# Notepad reads the text best with Windows line ends.
sed 's/$/\r/' packaging/windows/README-windows.txt >"$staging/$name/README.txt"
(cd "$staging" && zip -q -9 -r "$dist/$name.zip" "$name")

for artefact in "$dist/$name.msi" "$dist/$name.zip"; do
  echo "$artefact: $(stat -c %s "$artefact") bytes"
done
