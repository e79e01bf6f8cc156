#!/bin/sh
# Runs an end-to-end test binary on a private X server, so that it needs no desktop. The binary
# itself cuts off the session bus, so it never meets a running Pellimo. Listing needs no display.
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done

# The server picks a free display number itself and writes it once it listens (-displayfd).
# Tests started together (ctest -j) therefore never pick the same number, as a look for a free
# one before the server starts can. Only local clients can connect: no TCP.
dir=$(mktemp -d "${TMPDIR:-/tmp}/pellimo-x.XXXXXX") || exit 1
xpid=
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mkfifo "$dir/display" || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xpid=$!
# Blocks until the server has written its number, or has ended without (end of file).
read -r number <"$dir/display"
if [ -z "$number" ]; then
  echo "run-under-x.sh: the X server did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
# No cookie: the server was started without one.
DISPLAY=":$number" XAUTHORITY="$dir/no-cookies" "$@"
