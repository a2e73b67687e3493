#!/usr/bin/env bash
# Installs the build into a temporary tree as a package would (prefix /usr)
# and checks it the way Debian's tools do: the desktop entry, the AppStream
# metainfo, a stripped program, the manual page and the screenshot.
# Usage: validate_install.sh BUILD_FOLDER
set -euo pipefail
build="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT

DESTDIR="$tree" cmake --install "$build" --prefix /usr >/dev/null

desktop-file-validate "$tree/usr/share/applications/com.tav.filmeditor.desktop"
appstreamcli validate --pedantic --no-net "$tree/usr/share/metainfo/com.tav.filmeditor.metainfo.xml"

program="$tree/usr/bin/filmwick"
if readelf -S "$program" | grep -q '\.debug_info'; then
  echo "the installed program still carries debug information" >&2
  exit 1
fi
if readelf -S "$program" | grep -q '\.symtab'; then
  echo "the installed program is not stripped" >&2
  exit 1
fi
"$program" --version | grep -q '^filmwick '

for file in share/man/man1/filmwick.1 share/filmwick/screenshots/editor.png \
            share/icons/hicolor/scalable/apps/com.tav.filmeditor.svg; do
  [ -s "$tree/usr/$file" ] || { echo "missing: /usr/$file" >&2; exit 1; }
done
# The manual page names where the guide was installed.
grep -q 'share/doc/filmwick/FILM_AGENT.md' "$tree/usr/share/man/man1/filmwick.1"
echo "installed tree validates"
