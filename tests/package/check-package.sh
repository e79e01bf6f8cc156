#!/usr/bin/env bash
# Checks what installing Pellimo puts on a system.
#   check-package.sh install <build dir> <app id> <window class>
#     installs into a temporary root (DESTDIR) and checks the file list, the icons' real sizes,
#     the ids that tie the desktop entry, the metainfo and the icon together, and the tree as a
#     whole with appstreamcli.
#   check-package.sh deb <build dir> <app id> <window class>
#     builds the .deb with cpack into a temporary folder, lists its contents and checks them and
#     the package's dependencies.
set -euo pipefail
mode=$1 build=$2 app_id=$3 wm_class=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The files every installation must hold, relative to the prefix, sorted.
expected_files() {
  {
    echo "bin/pellimo"
    echo "share/applications/$app_id.desktop"
    echo "share/metainfo/$app_id.metainfo.xml"
    for size in 16 32 48 64 128 256; do
      echo "share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    done
    echo "share/icons/hicolor/scalable/apps/$app_id.svg"
  } | LC_ALL=C sort
}

# Compares two sorted lists and prints the difference when they differ.
same_list() {
  local what=$1 want=$2 got=$3
  if ! diff -u "$want" "$got"; then fail "$what differs from the expected list (above)"; fi
}

check_installed_tree() {
  local prefix=$1
  (cd "$prefix" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort > "$work/got"
  expected_files > "$work/want"
  same_list "installed files" "$work/want" "$work/got"

  [ -x "$prefix/bin/pellimo" ] || fail "bin/pellimo is not executable"
  file -b "$prefix/bin/pellimo" | grep -q '^ELF' || fail "bin/pellimo is not an ELF executable"

  for size in 16 32 48 64 128 256; do
    local png="$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    file -b "$png" | grep -q "PNG image data, $size x $size," \
      || fail "$png is not a ${size}x${size} PNG: $(file -b "$png")"
  done
  file -b "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" | grep -qi 'SVG' \
    || fail "the scalable icon is not an SVG"

  local desktop="$prefix/share/applications/$app_id.desktop"
  local metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
  desktop-file-validate "$desktop"
  grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry's icon is not $app_id"
  grep -qx "Exec=pellimo" "$desktop" || fail "the desktop entry does not start pellimo"
  grep -qx "StartupWMClass=$wm_class" "$desktop" || fail "StartupWMClass is not $wm_class"
  grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo id is not $app_id"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
    || fail "the metainfo does not launch $app_id.desktop"
  # Checks the metainfo against the desktop entry and the icons beside it.
  appstreamcli validate-tree --no-net "$prefix/.." >/dev/null 2>&1 \
    || appstreamcli validate-tree --no-net --explain "$prefix/.."
}

case $mode in
  install)
    DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
    check_installed_tree "$work/root/usr"
    echo "installed tree ok: $(wc -l < "$work/got") files"
    ;;
  deb)
    (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null) \
      || fail "cpack failed"
    debs=("$work"/out/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
    deb=${debs[0]}
    echo "== $(basename "$deb")"
    dpkg-deb -c "$deb"
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | LC_ALL=C sort \
      > "$work/got"
    expected_files > "$work/want"
    same_list "package contents" "$work/want" "$work/got"

    [ "$(dpkg-deb -f "$deb" Package)" = pellimo ] || fail "the package is not named pellimo"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for dep in libgtk-4-1 libwebkitgtk-6.0-4 libglib2.0-0 'fonts-wqy-microhei | fonts-noto-cjk'; do
      [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "the package does not depend on $dep"
    done
    recommends=$(dpkg-deb -f "$deb" Recommends)
    echo "Recommends: $recommends"
    [[ ", $recommends," == *", hunspell-en-us"[\ ,]* ]] || fail "the package does not recommend hunspell-en-us"
    # The package's tree is what an installation would hold.
    dpkg-deb -x "$deb" "$work/root"
    check_installed_tree "$work/root/usr"
    echo "package ok"
    ;;
  *) fail "unknown mode $mode" ;;
esac
