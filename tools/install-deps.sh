#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, but only those that are missing,
# so that a second run costs next to nothing. Then brings node_modules in line with the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libgtk-4-dev libwebkitgtk-6.0-dev libglib2.0-dev-bin
  libgtest-dev libgmock-dev
  chromium
  xvfb xauth dbus-x11 xdg-user-dirs x11-utils libxtst-dev
  # A window manager for the end-to-end tests that close the window the way a desktop does.
  openbox
  desktop-file-utils appstream dpkg-dev file
  fonts-wqy-microhei
  # The English dictionary of the spell checker, and pdftotext for the printing tests.
  hunspell-en-us poppler-utils
  # Two sync daemons for the end-to-end test of two computers sharing the Documents folder, and
  # xdotool to type into each computer's window.
  syncthing xdotool
  # The Windows host: cross compiler, static zlib, and wine to run its tests.
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js may come from another packaging of the same name that bundles npm; only a missing
# command asks for Debian's packages.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's tools (esbuild, typescript, the test driver playwright-core, pinned to its last line
# that supports it) need Node.js 18 or newer: Debian 12's own nodejs is 18.
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 18 ]; then
  echo "install-deps: Node.js $(node --version) is too old; Pellimo's page tools need Node.js 18 or newer" >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.pellimo-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
