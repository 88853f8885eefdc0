#!/usr/bin/env bash
# The per-user install as a user runs it: scripts/install.sh into a temporary prefix, the
# layout it leaves, the menu entry and metainfo through their validators, the icon sizes,
# a second install that keeps the team database byte for byte, the installed program's
# two windows on one file (under Xvfb), and the uninstall that leaves the database.
# Usage: install_test.sh SOURCE_FOLDER WORK_FOLDER
set -euo pipefail

source_folder=$1
work=$2
rm -rf "$work/prefix"
mkdir -p "$work"
prefix="$work/prefix"
installbuild="$work/build"
folder="$prefix/lib/tnvclock"
database="$folder/TEAM_DB.mdb"
app_id=io.github.tnvclock.tnvclock
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

for tool in desktop-file-validate:desktop-file-utils appstreamcli:appstream Xvfb:xvfb xdotool:xdotool \
  xprop:x11-utils xdpyinfo:x11-utils identify:imagemagick; do
  command -v "${tool%%:*}" >/dev/null || { echo "FAIL: needs ${tool%%:*} (Debian package ${tool#*:}; scripts/setup.sh test)" >&2; exit 1; }
done

echo "== first install"
"$source_folder/scripts/install.sh" --prefix "$prefix" --build "$installbuild" >"$work/install1.log" 2>&1 ||
  { cat "$work/install1.log"; echo "FAIL: the first install" >&2; exit 1; }
cat "$work/install1.log"

echo "== layout"
for program in tnvclock tnvdb; do
  check "$program in the program folder" test -x "$folder/$program" -a -f "$folder/$program" -a ! -L "$folder/$program"
  check "$program linked on the path" test -L "$prefix/bin/$program"
  check "the link leads to the program folder" \
    test "$(readlink -f "$prefix/bin/$program")" = "$(readlink -f "$folder/$program")"
done
check "the link is relative, so the prefix can move" test "$(readlink "$prefix/bin/tnvdb")" = ../lib/tnvclock/tnvdb
desktop="$prefix/share/applications/$app_id.desktop"
check "the menu entry is valid" desktop-file-validate "$desktop"
check "the menu entry starts the installed program" grep -qx "Exec=$folder/tnvclock" "$desktop"
check "the menu entry names the icon" grep -qx "Icon=$app_id" "$desktop"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
check "the metainfo is valid" appstreamcli validate --no-net "$metainfo"
for size in 16 22 24 32 48 64 128 256 512; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  check "icon ${size}x${size}" test "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x${size}"
done
check "the manual page" test -s "$prefix/share/man/man1/tnvdb.1"
check "the licence" test -s "$prefix/share/doc/tnvclock/LICENSE"
check "tnvdb through its link" sh -c "'$prefix/bin/tnvdb' --version | grep -q '^tnvdb '"
check "a sample team database beside the program" "$prefix/bin/tnvdb" check "$database"

echo "== a second install keeps the team database"
# The supporter's own file in place of the sample: an empty one, told apart by its contents.
rm "$database"
"$prefix/bin/tnvdb" create "$database" >/dev/null
before=$(sha256sum <"$database")
touch "$installbuild/bin/tnvclock" "$installbuild/bin/tnvdb" # as an upgrade would bring them
"$source_folder/scripts/install.sh" --prefix "$prefix" --build "$installbuild" >"$work/install2.log" 2>&1 ||
  { cat "$work/install2.log"; fail "the second install"; }
check "the second install says it kept the file" grep -q "Kept the team database as it is" "$work/install2.log"
check "the team database is byte-identical" test "$(sha256sum <"$database")" = "$before"
check "the program was installed again" grep -q "Installing: $folder/tnvclock" "$work/install2.log"

echo "== the installed program's two windows open the same file"
source "$source_folder/scripts/xvfb.sh"
start_xvfb 120
# On the virtual X screen, whatever platform the tests around it run on.
QT_QPA_PLATFORM=xcb "$prefix/bin/tnvclock" >"$work/program.log" 2>&1 &
client=$!
window_id() { # window_id TITLE: the mapped window with exactly this title
  local id
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
clock_title="         I've got time for TNV."
if clock=$(window_id "$clock_title"); then
  check "the window class is the menu entry's StartupWMClass" \
    sh -c "xprop -id $clock WM_CLASS | grep -q '\"$(sed -n 's/^StartupWMClass=//p' "$desktop")\"\$'"
  check "the window shows the crest as its icon" sh -c "xprop -id $clock _NET_WM_ICON | grep -q 'Icon ('"
  # The menu bar spells T. N. V. F. C. from the left.
  xdotool mousemove --window "$clock" 40 10 click 1
  window_id PHONES >/dev/null || fail "the phone list did not open"
  xdotool windowraise "$clock"
  xdotool mousemove --window "$clock" 92 10 click 1
  window_id "FIXTURES & MATCH DIARY" >/dev/null || fail "the fixtures diary did not open"
  sleep 1
  opened=$(for fd in /proc/$client/fd/*; do readlink "$fd" || true; done | grep 'TEAM_DB\.mdb$' || true)
  echo "the program has open: $(echo $opened)"
  check "both windows have the installed team database open" \
    test "$(echo "$opened" | grep -cx "$(readlink -f "$database")")" -ge 2
  check "and no other" test "$(echo "$opened" | grep -cvx "$(readlink -f "$database")")" -eq 0
else
  fail "the clock window did not appear"
  cat "$work/program.log"
fi
stop_xvfb
client=
xvfb=

echo "== uninstall"
"$source_folder/scripts/install.sh" --uninstall --prefix "$prefix" >"$work/uninstall.log" 2>&1 ||
  { cat "$work/uninstall.log"; fail "the uninstall"; }
cat "$work/uninstall.log"
check "the uninstall says where the team database was left" grep -qF "$database" "$work/uninstall.log"
check "the team database is still there, unchanged" test "$(sha256sum <"$database")" = "$before"
# The desktop's own caches of the menu and the icons stay: they belong to every program.
left=$(cd "$prefix" && find . \( -type f -o -type l \) ! -name mimeinfo.cache ! -name icon-theme.cache | sort)
check "nothing else is left" test "$left" = "./lib/tnvclock/TEAM_DB.mdb"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all install checks passed"
