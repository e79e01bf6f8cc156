#!/bin/bash
# Two computers sharing one Documents folder through two real Syncthing daemons, each with a
# running Pellimo: both edit the same note at the same time and add notes of their own; at the
# end both Documents folders hold every edit, and no conflict file of Syncthing is left unmerged.
#
# Everything stays on this machine: the daemons listen on 127.0.0.1 only and know each other's
# address; global and local discovery, relays, NAT traversal, usage and crash reporting and
# upgrades are off. Each computer has its own home, X server (Xvfb) and window manager, all in
# the test's temporary folder. Every wait is bounded.
# With --one-folder, both homes' Documents are one folder instead (no sync client): both apps
# write the same files.
# Usage: two-computers.sh [--one-folder] PELLIMO_EXECUTABLE
set -euo pipefail
one_folder=""
if [ "$1" = "--one-folder" ]; then
  one_folder=1
  shift
fi
exe=$1
tools="Xvfb openbox xdotool python3"
[ -n "$one_folder" ] || tools="syncthing $tools"
for tool in $tools; do
  command -v "$tool" >/dev/null || { echo "missing $tool (tools/install-deps.sh installs it)"; exit 1; }
done

tmp=$(mktemp -d /tmp/pellimo-sync-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for h in a b; do
    echo "--- $h: Documents"; ls -la "$(docs $h)" || true
    echo "--- $h: notes"; cat "$(docs $h)/pellimo_data.json" 2>/dev/null || true; echo
    echo "--- $h: pellimo log"; tail -20 "$tmp/$h/pellimo.log" 2>/dev/null || true
  done
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.5
  done
}

# A computer's Documents folder.
docs() {
  if [ -n "$one_folder" ]; then echo "$tmp/a/Documents"; else echo "$tmp/$1/Documents"; fi
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

for h in a b; do
  mkdir -p "$(docs $h)" "$tmp/$h/data" "$tmp/$h/config" "$tmp/$h/cache" "$tmp/$h/state" \
    "$tmp/$h/st" "$tmp/$h/runtime"
  chmod 700 "$tmp/$h/runtime"
  # The Documents folder as the desktop names it (GLib reads user-dirs.dirs, not the variable).
  printf 'XDG_DOCUMENTS_DIR="%s"\n' "$(docs $h)" >"$tmp/$h/config/user-dirs.dirs"
  [ -z "$one_folder" ] || continue
  syncthing generate --home="$tmp/$h/st" --no-default-folder >"$tmp/$h/st-generate.log" 2>&1
  grep -o 'Device ID: [A-Z0-9-]*' "$tmp/$h/st-generate.log" | cut -d' ' -f3 >"$tmp/$h/id"
  free_port >"$tmp/$h/port"
done
if [ -z "$one_folder" ]; then
id_a=$(cat "$tmp/a/id") id_b=$(cat "$tmp/b/id")
port_a=$(cat "$tmp/a/port") port_b=$(cat "$tmp/b/port")
fi

# The same folder on both, shared with the other device at its static address.
write_config() {
  local h=$1 port=$2
  cat >"$tmp/$h/st/config.xml" <<XML
<configuration version="36">
  <folder id="documents" label="Documents" path="$(docs $h)" type="sendreceive"
          rescanIntervalS="2" fsWatcherEnabled="true" fsWatcherDelayS="1" ignorePerms="false"
          autoNormalize="true">
    <filesystemType>basic</filesystemType>
    <device id="$id_a"></device>
    <device id="$id_b"></device>
    <minDiskFree unit="%">0</minDiskFree>
    <maxConflicts>10</maxConflicts>
  </folder>
  <device id="$id_a" name="a" compression="metadata" introducer="false">
    <address>tcp://127.0.0.1:$port_a</address>
  </device>
  <device id="$id_b" name="b" compression="metadata" introducer="false">
    <address>tcp://127.0.0.1:$port_b</address>
  </device>
  <gui enabled="false" tls="false"><address>127.0.0.1:0</address></gui>
  <options>
    <listenAddress>tcp://127.0.0.1:$port</listenAddress>
    <globalAnnounceEnabled>false</globalAnnounceEnabled>
    <localAnnounceEnabled>false</localAnnounceEnabled>
    <relaysEnabled>false</relaysEnabled>
    <natEnabled>false</natEnabled>
    <urAccepted>-1</urAccepted>
    <urSeen>3</urSeen>
    <crashReportingEnabled>false</crashReportingEnabled>
    <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
    <startBrowser>false</startBrowser>
    <minHomeDiskFree unit="%">0</minHomeDiskFree>
    <announceLANAddresses>false</announceLANAddresses>
    <setLowPriority>false</setLowPriority>
  </options>
</configuration>
XML
}
if [ -z "$one_folder" ]; then
  write_config a "$port_a"
  write_config b "$port_b"
fi

# The store both computers start from, on a only: Syncthing brings it to b.
note() { printf '{"id":"%s","name":"%s","title":"%s","content":"<p>%s</p>","updated":1,"category":"","trashed":false}' "$1" "$2" "$2" "$3"; }
printf '[%s]' "$(note shared Shared start)" >"$tmp/a/Documents/pellimo_data.json"
printf '[]' >"$tmp/a/Documents/pellimo_categories.json"

if [ -z "$one_folder" ]; then
  for h in a b; do
    HOME="$tmp/$h" STNOUPGRADE=1 STNODEFAULTFOLDER=1 STNORESTART=1 \
      syncthing serve --home="$tmp/$h/st" --no-browser --no-restart --no-upgrade \
      --logfile="$tmp/$h/st.log" >"$tmp/$h/st.out" 2>&1 &
    pids+=($!)
  done
fi
same_store() { cmp -s "$tmp/a/Documents/pellimo_data.json" "$(docs b)/pellimo_data.json"; }
wait_for 90 same_store || fail "the store did not reach b"
echo "step: the store reached b"

# Each computer: its own X server, window manager and Pellimo.
start_computer() {
  local h=$1
  exec 3>"$tmp/$h/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$tmp/$h/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  wait_for 20 test -s "$tmp/$h/display" || fail "no X server for $h"
  local display=":$(cat "$tmp/$h/display")"
  echo "$display" >"$tmp/$h/display"
  DISPLAY=$display openbox >"$tmp/$h/openbox.log" 2>&1 &
  pids+=($!)
  env -u DBUS_SESSION_BUS_ADDRESS DISPLAY="$display" HOME="$tmp/$h" \
    XDG_DOCUMENTS_DIR="$(docs $h)" XDG_DATA_HOME="$tmp/$h/data" \
    XDG_CONFIG_HOME="$tmp/$h/config" XDG_CACHE_HOME="$tmp/$h/cache" \
    XDG_STATE_HOME="$tmp/$h/state" XDG_RUNTIME_DIR="$tmp/$h/runtime" \
    WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 \
    WEBKIT_DISABLE_COMPOSITING_MODE=1 GSK_RENDERER=cairo \
    "$exe" >"$tmp/$h/pellimo.log" 2>&1 &
  pids+=($!)
  echo $! >"$tmp/$h/pid"
}
start_computer a
start_computer b

on() { local h=$1; shift; DISPLAY=$(cat "$tmp/$h/display") xdotool "$@"; }
# The main window: the one titled "… Pellimo" (GTK's leader window has the class too).
window_of() {
  local w
  for w in $(on "$1" search --classname pellimo 2>/dev/null); do
    on "$1" getwindowname "$w" 2>/dev/null | grep -q 'Pellimo$' && { echo "$w"; return 0; }
  done
  return 1
}
for h in a b; do
  wait_for 60 window_of "$h" >/dev/null || fail "no window on $h"
  win=$(window_of "$h")
  on "$h" windowactivate --sync "$win" 2>/dev/null || on "$h" windowfocus --sync "$win"
done
echo "step: both windows are up"

# The same note at the same time: open it (Ctrl+K, Down, Enter) and type at the end of its body.
# The window's title names the open note once the page has it open.
opened() {
  on "$1" key ctrl+k Down Return
  sleep 0.5
  on "$1" getwindowname "$(window_of "$1")" | grep -q '^Shared'
}
for h in a b; do wait_for 60 opened "$h" || fail "the shared note did not open on $h"; done
# Into the body (a click in the editor), at the end of its text.
for h in a b; do
  on "$h" mousemove --window "$(window_of "$h")" 700 300 click 1
  on "$h" key ctrl+End
done
on a type --delay 20 ' edit from a' &
typing_a=$!
on b type --delay 20 ' edit from b' &
typing_b=$!
wait "$typing_a" "$typing_b" || true
sleep 1
# And a note of its own on each.
for h in a b; do
  on "$h" key ctrl+n
  sleep 1
  on "$h" type --delay 20 "note of $h"
  on "$h" key Return
  on "$h" type --delay 20 "body of $h"
done

echo "step: both computers edited"
# Everything everywhere: both folders hold both edits and both notes, and the same store.
has_all() {
  local f="$(docs $1)/pellimo_data.json"
  grep -q 'edit from a' "$f" && grep -q 'edit from b' "$f" && grep -q 'note of a' "$f" &&
    grep -q 'note of b' "$f" && grep -q 'body of a' "$f" && grep -q 'body of b' "$f"
}
settled() { has_all a && has_all b && same_store; }
wait_for 150 settled || fail "the two computers did not end with every edit"

# Syncthing's conflict files of the store are merged and moved aside, never left to be lost.
sleep 3
if ls "$tmp"/a/Documents/*.sync-conflict-*.json "$(docs b)"/*.sync-conflict-*.json 2>/dev/null | grep -q .; then
  fail "a conflict file was left unmerged"
fi
# A note changed on both sides keeps both versions; a copy of it is titled as specified.
python3 - "$tmp/a/Documents/pellimo_data.json" <<'PY' || fail "the store is not as specified"
import json, sys
notes = json.load(open(sys.argv[1]))
ids = [n["id"] for n in notes]
assert len(ids) == len(set(ids)), "an id stands twice"
shared = [n for n in notes if n["title"].startswith("Shared")]
bodies = " ".join(n["content"] for n in shared)
assert "edit from a" in bodies and "edit from b" in bodies, bodies
for n in shared:
    if n["id"] != "shared":
        assert n["title"] == "Shared（冲突副本）", n["title"]
PY

# Both apps end as a logout ends them, with everything written.
for h in a b; do kill -TERM "$(cat "$tmp/$h/pid")"; done
for h in a b; do
  wait_for 20 bash -c "! kill -0 $(cat "$tmp/$h/pid") 2>/dev/null" || fail "$h did not end"
done
has_all a || fail "a lost an edit when it ended"
echo "PASS: two computers, every edit kept"
