#!/bin/bash
# Checks of pellimo.exe as a file and as a program. Usage: check-exe.sh CHECK EXE
#   headers         PE32+, console subsystem, imports only Windows' own DLLs
#   resources       the resources read back: icon group of six sizes, version, manifest, page
#   without-loader  started without WebView2Loader.dll beside it: the fatal line, exit status 1
#   without-runtime started with a loader that finds no runtime (third argument): the same
set -uo pipefail
check=$1 exe=$2
prefix=x86_64-w64-mingw32
fail() { echo "FAIL: $*" >&2; exit 1; }

case "$check" in
headers)
  dump=$("$prefix-objdump" -p "$exe") || fail "objdump cannot read $exe"
  grep -Eq '^Magic[[:space:]]+020b[[:space:]]+\(PE32\+\)' <<<"$dump" || fail "not PE32+"
  grep -Eq '^Subsystem[[:space:]]+00000003[[:space:]]+\(Windows CUI\)' <<<"$dump" ||
    fail "not a console program"
  # Windows' own DLLs; anything else (a C++ runtime, zlib, the engine's loader) must be linked
  # in statically or loaded at run time.
  allowed=' KERNEL32.dll msvcrt.dll USER32.dll GDI32.dll ole32.dll SHELL32.dll SHLWAPI.dll ADVAPI32.dll '
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
  [ -n "$imports" ] || fail "no imports found"
  for dll in $imports; do
    [[ "$allowed" == *" $dll "* ]] || fail "imports $dll"
  done
  echo "PE32+ console program importing: $(echo $imports)"
  ;;
resources)
  rc=$("$prefix-windres" -i "$exe" -O rc 2>/dev/null) || fail "windres cannot read the resources"
  [ "$(grep -c 'RT_ICON \*/' <<<"$rc")" -eq 6 ] || fail "not six icon images"
  grep -q 'Has 6 elements' <<<"$rc" || fail "the icon group has not six images"
  for size in '\\020\\020' '\\040\\040' '\\060\\060' '\\100\\100' '\\200\\200' '\\000\\000'; do
    grep -Eq "\"${size}\\\\000\\\\000\", 1, 32, " <<<"$rc" || fail "no icon of size $size"
  done
  for line in 'FILEVERSION 1, 0, 0, 0' 'PRODUCTVERSION 1, 0, 0, 0' \
              'VALUE "CompanyName", "pellimo"' 'VALUE "FileDescription", "Pellimo"' \
              'VALUE "FileVersion", "1.0.0"' 'VALUE "ProductName", "Pellimo"' \
              'VALUE "ProductVersion", "1.0.0"'; do
    grep -Fq "$line" <<<"$rc" || fail "version information lacks: $line"
  done
  grep -q '^1 24 /\* RT_MANIFEST \*/' <<<"$rc" || fail "no manifest"
  grep -q 'Microsoft.Windows.Common-Controls' <<<"$rc" || fail "no common-controls dependency"
  grep -q 'version=""6.0.0.0""' <<<"$rc" || fail "common controls not version 6"
  ! grep -qi 'dpiAware' <<<"$rc" || fail "the manifest declares DPI awareness"
  grep -q '^101 RCDATA' <<<"$rc" || fail "no packed page"
  echo "icon group of 6 sizes, version 1.0.0.0, manifest, packed page"
  ;;
without-loader)
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  cp "$exe" "$dir/pellimo.exe"
  out=$("$(dirname "$0")/wine-run.sh" "$dir/pellimo.exe" 2>&1 </dev/null)
  status=$?
  echo "$out"
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  grep -Eq '^pellimo: failed to run the application: cannot load .*WebView2Loader\.dll: ' \
    <<<"$out" || fail "no fatal line naming the loader"
  ;;
without-runtime)
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  cp "$exe" "$dir/pellimo.exe"
  cp "$3" "$dir/WebView2Loader.dll"
  out=$("$(dirname "$0")/wine-run.sh" "$dir/pellimo.exe" 2>&1 </dev/null)
  status=$?
  echo "$out"
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  grep -Eq '^pellimo: failed to run the application: cannot start the WebView2 runtime: .*\(0x80070002\)' \
    <<<"$out" || fail "no fatal line naming the runtime"
  ;;
*)
  fail "unknown check $check"
  ;;
esac
