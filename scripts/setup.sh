#!/usr/bin/env bash
# Installs what building, running and testing Filmwick needs on Debian 12,
# only what is missing, without questions. Run as root or with sudo at hand.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build make pkg-config
  nlohmann-json3-dev libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  googletest libgtest-dev libarchive-dev libxxhash-dev nettle-dev
  librsvg2-common dpkg-dev
  webp-pixbuf-loader
)
if [ "${1:-}" = "--test" ]; then
  packages+=(python3 chromium xvfb xauth webkit2gtk-driver dbus-daemon dbus-x11 fonts-dejavu-core x11-utils
    desktop-file-utils appstream)
  # The fuzz targets: clang 19 is Debian 12's first clang whose C++23 takes
  # libstdc++ 12's <expected>; libFuzzer comes with its runtime package, the
  # symbolizer makes the crash reports readable.
  packages+=(clang-19 libclang-rt-19-dev llvm-19)
fi
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ "${1:-}" = "--test" ]; then
  # The browser tests drive Debian's Chromium through playwright-core; no
  # browser is ever downloaded.
  if [ ! -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
  fi
fi
