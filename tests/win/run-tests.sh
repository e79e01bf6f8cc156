#!/bin/bash
# Runs the Windows build's tests under wine: a throwaway HOME and WINEPREFIX, one persistent wine
# server for the whole run (so each test program starts in a fraction of a second), and a
# virtual display for the window tests. Usage: run-tests.sh WINDOWS_BUILD_DIR [CTEST_ARGS...]
set -euo pipefail
if [ "${1:-}" = "--on-display" ]; then
  shift
  on_display=1
fi
build=$(cd "$1" && pwd)
shift

if [ -z "${DISPLAY:-}" ] && [ -z "${on_display:-}" ]; then
  # The window tests need a display; a virtual one serves.
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --on-display "$build" "$@"
fi

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver

scratch=$(mktemp -d /tmp/pellimo-wine-XXXXXX)
export HOME="$scratch/home" WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export PELLIMO_WINE="$wine" PELLIMO_WINE_RUN=1
# Wine stores a Windows program's file names in the Unix encoding of the locale; without a UTF-8
# one, a name such as "备份.json" cannot be made at all.
export LC_ALL=C.UTF-8
mkdir -p "$HOME" "$WINEPREFIX"

cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# One server for the whole run, started before any wine program so that all of them share it;
# the first program sets the prefix up.
"$wineserver" -p
"$wine" cmd /c exit >/dev/null 2>&1 || true
ctest --test-dir "$build" --output-on-failure --timeout 300 "$@"
