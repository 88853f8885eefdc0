#!/usr/bin/env bash
# The per-user install as a user runs it, from an already made build: a path with blanks,
# quotes, dollars and backslashes as a C string; scripts/install.sh into a home whose path
# holds a blank, '"' and '$', the layout it leaves, the menu entry started through GLib as
# a desktop starts it, a second install that keeps the team database, the installed
# program's two windows on the user's file (under Xvfb), an older install's database moved
# once and never over a file, failed installs that leave nothing, and the uninstall.
# Usage: install_test.sh SOURCE_FOLDER BUILD_FOLDER WORK_FOLDER
set -euo pipefail

source_folder=$1
installbuild=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
app_id=io.github.tnvclock.tnvclock
install_sh="$source_folder/scripts/install.sh"
failures=0
failed=()
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
  failed+=("$*")
}
check() { # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}
for tool in desktop-file-validate:desktop-file-utils appstreamcli:appstream gio:libglib2.0-bin Xvfb:xvfb \
  xdotool:xdotool xprop:x11-utils xdpyinfo:x11-utils identify:imagemagick c++:g++ systemd-analyze:systemd; do
  command -v "${tool%%:*}" >/dev/null || { echo "FAIL: needs ${tool%%:*} (Debian package ${tool#*:}; scripts/setup.sh test)" >&2; exit 1; }
done
unset XDG_DATA_HOME

echo "== any path is a C string"
cat >"$work/cstring.cmake" <<'EOF'
include(${SOURCE}/packaging/CString.cmake)
tnv_c_string(literal "${VALUE}")
file(WRITE ${OUT} "#include <cstdio>\nint main() { std::fputs(${literal}, stdout); }\n")
EOF
while IFS= read -r -d '' path; do
  cmake -DSOURCE="$source_folder" -DVALUE="$path" -DOUT="$work/cstring.cpp" -P "$work/cstring.cmake"
  if c++ -o "$work/cstring" "$work/cstring.cpp" 2>"$work/cstring.log"; then
    check "the literal of '$path' reads back as it is" test "$("$work/cstring"; echo .)" = "$path."
  else
    cat "$work/cstring.log" >&2
    fail "the literal of '$path' does not compile"
  fi
done < <(printf '%s\0' '/home/Ann "The Gaffer" O'"'"'Neil/TEAM_DB.mdb' '/home/$HOME/${x}/a\b\\c\n/x.mdb' \
  "$(printf '/tab\there/new\nline/x.mdb')" '/€ ?? %s/x.mdb')

echo "== install into a home whose path holds a blank, a quote and a dollar"
export HOME="$work/home/Ann \"The Gaffer\" \$HOME's"
# The user's own folders follow the home made here, not the caller's.
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
mkdir -p "$HOME"
prefix="$HOME/.local"
records="$HOME/.local/share/tnvclock"
database="$records/TEAM_DB.mdb"
"$install_sh" --build "$installbuild" >"$work/install1.log" 2>&1 ||
  { cat "$work/install1.log"; echo "FAIL: the first install" >&2; exit 1; }
cat "$work/install1.log"
check "the install says where the records will live" grep -qF "$database" "$work/install1.log"
check "the program in its folder" test -x "$prefix/lib/tnvclock/tnvclock" -a ! -L "$prefix/lib/tnvclock/tnvclock"
for program in tnvclock tnvdb; do
  check "$program on the path" test -x "$prefix/bin/$program" -a ! -L "$prefix/bin/$program"
done
desktop="$prefix/share/applications/$app_id.desktop"
check "the menu entry is valid" desktop-file-validate "$desktop"
check "the menu entry names the icon" grep -qx "Icon=$app_id" "$desktop"
check "the metainfo is valid" appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml"
for size in 16 22 24 32 48 64 128 256 512; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  check "icon ${size}x${size}" test "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x${size}"
done
check "the scalable icon" test -s "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"
check "the manual pages" test -s "$prefix/share/man/man1/tnvdb.1.gz" -a -s "$prefix/share/man/man1/tnvclock.1.gz"
check "the licence" grep -q "Permission is hereby granted" "$prefix/share/doc/tnvclock/copyright"
check "no team database yet" test ! -e "$database"
# The timer and its service where the user's systemd reads them, valid, naming the installed
# tnvdb whatever the home's path holds, and off until the supporter turns the timer on.
units="$prefix/share/systemd/user"
check "the timer and its service are installed" test -f "$units/tnvclock-refresh.timer" -a -f "$units/tnvclock-refresh.service"
check "systemd takes both" systemd-analyze verify --man=no "$units/tnvclock-refresh.service" "$units/tnvclock-refresh.timer"
escaped=$(printf '%s' "$prefix/bin/tnvdb" | sed 's/\\/\\\\/g; s/"/\\"/g; s/\$/$$/g; s/%/%%/g')
check "the service runs the installed tnvdb refresh, then sync" \
  test "$(grep '^ExecStart=' "$units/tnvclock-refresh.service")" = "ExecStart=-/usr/bin/env \"$escaped\" refresh \"%h/.local/share/tnvclock/TEAM_DB.mdb\"
ExecStart=-/usr/bin/env \"$escaped\" sync \"%h/.local/share/tnvclock/TEAM_DB.mdb\""
check "the timer is off" test ! -e "$HOME/.config/systemd/user/timers.target.wants/tnvclock-refresh.timer"
check "the install says how to turn it on" grep -qF "systemctl --user enable --now tnvclock-refresh.timer" "$work/install1.log"

# The menu entry as a desktop reads and starts it (GLib, as gtk-launch does): its Exec= and
# TryExec= lead to the launcher, which makes the user's empty team database.
QT_QPA_PLATFORM=offscreen gio launch "$desktop" >"$work/launch.log" 2>&1 || { cat "$work/launch.log"; fail "gio launch"; }
# /proc names a program by its real path, which differs from $prefix's when a folder on the
# way is a link.
installed_program=$(realpath "$prefix/lib/tnvclock/tnvclock")
program=""
for _ in $(seq 300); do
  for exe in /proc/[0-9]*/exe; do
    if [ "$(readlink "$exe" 2>/dev/null)" = "$installed_program" ]; then
      program=${exe#/proc/}
      program=${program%/exe}
    fi
  done
  [ -n "$program" ] && break
  sleep 0.1
done
# The launcher has made the file and left a note beside it before starting the program,
# which takes the note once it has told the user (offscreen, with no notification
# service: in a box over the clock).
for _ in $(seq 600); do [ -e "$records/.first-start" ] || break; sleep 0.1; done
check "the menu entry started the program" test -n "$program"
[ -z "$program" ] || kill "$program"
usable() { "$prefix/bin/tnvdb" check "$1" >/dev/null; }
check "the first start made the user's empty team database" usable "$database"
check "in a folder of the user's alone (0700)" test "$(stat -c %a "$records")" = 700
check "readable by them alone (0600)" test "$(stat -c %a "$database")" = 600
check "the program told the user of it and took the launcher's note" test ! -e "$records/.first-start"

echo "== a second install keeps the team database"
rm "$database"
"$prefix/bin/tnvdb" create --sample "$database" >/dev/null
before=$(sha256sum <"$database")
touch "$installbuild/bin/tnvclock" "$installbuild/bin/tnvdb" # as an upgrade would bring them
"$install_sh" --build "$installbuild" >"$work/install2.log" 2>&1 || { cat "$work/install2.log"; fail "the second install"; }
check "the team database is byte-identical" test "$(sha256sum <"$database")" = "$before"
check "the program was installed again" grep -qF "Installed: $prefix/lib/tnvclock/tnvclock" "$work/install2.log"

echo "== the installed program's two windows open the user's file"
source "$source_folder/scripts/xvfb.sh"
start_xvfb 120
# On the virtual X screen, whatever platform the tests around it run on.
QT_QPA_PLATFORM=xcb "$prefix/bin/tnvclock" >"$work/program.log" 2>&1 &
client=$!
eventually() { # eventually COMMAND...: true once COMMAND is, within 10 s
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
window_id() { # window_id TITLE [TRIES]: the mapped window with exactly this title
  local id
  for _ in $(seq "${2:-300}"); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
open_from_menu() { # open_from_menu X TITLE: clicks the clock's menu bar at X until TITLE shows
  # A window just mapped may not take a click yet; a second click on a shown item only raises it.
  for _ in $(seq 10); do
    xdotool windowraise "$clock" mousemove --window "$clock" "$1" 10 click 1
    window_id "$2" 30 >/dev/null && return 0
  done
  return 1
}
clock_title="         I've got time for TNV."
if clock=$(window_id "$clock_title"); then
  check "the window class is the menu entry's StartupWMClass" \
    eventually sh -c "xprop -id $clock WM_CLASS | grep -q '\"$(sed -n 's/^StartupWMClass=//p' "$desktop")\"\$'"
  check "the window shows the crest as its icon" eventually sh -c "xprop -id $clock _NET_WM_ICON | grep -q 'Icon ('"
  # The menu bar spells T. N. V. F. C. from the left.
  open_from_menu 40 PHONES || fail "the phone list did not open"
  open_from_menu 92 "FIXTURES & MATCH DIARY" || fail "the fixtures diary did not open"
  # Each window holds the file open from its load on; wait for both, by their real paths.
  real_database=$(realpath "$database")
  opened_files() { for fd in /proc/$client/fd/*; do readlink "$fd" || true; done | grep 'TEAM_DB\.mdb$' || true; }
  for _ in $(seq 300); do
    opened=$(opened_files)
    [ "$(echo "$opened" | grep -cxF "$real_database")" -ge 2 ] && break
    sleep 0.1
  done
  echo "the program has open: $(echo $opened)"
  check "both windows have the user's team database open" \
    test "$(echo "$opened" | grep -cxF "$real_database")" -ge 2
  check "and no other" test "$(echo "$opened" | grep -cvxF "$real_database")" -eq 0
else
  fail "the clock window did not appear"
  cat "$work/program.log"
fi
stop_xvfb
client=
xvfb=

echo "== an older install's team database moves to the user's data, once"
# As an older install left it: the program, tnvdb and the file in lib/tnvclock, links on the path.
old_home="$work/old home"
old="$old_home/.local/lib/tnvclock"
mkdir -p "$old" "$old_home/.local/bin"
cp "$installbuild/bin/tnvdb" "$old/tnvdb"
ln -s ../lib/tnvclock/tnvdb "$old_home/.local/bin/tnvdb"
printf '%s\n' lib/tnvclock/tnvdb bin/tnvdb lib/tnvclock/installed-files.txt >"$old/installed-files.txt"
"$old/tnvdb" create --sample "$old/TEAM_DB.mdb" >/dev/null
kept=$(sha256sum <"$old/TEAM_DB.mdb")
HOME="$old_home" "$install_sh" --build "$installbuild" >"$work/move.log" 2>&1 || { cat "$work/move.log"; fail "the install over an older one"; }
moved="$old_home/.local/share/tnvclock/TEAM_DB.mdb"
check "it says where the file went" grep -qF "moved from $old/TEAM_DB.mdb to $moved" "$work/move.log"
check "the file is there, byte-identical" test "$(sha256sum <"$moved" 2>/dev/null)" = "$kept"
check "and not left behind as well" test ! -e "$old/TEAM_DB.mdb"
check "its folder is the user's alone (0700)" test "$(stat -c %a "$(dirname "$moved")")" = 700
check "the older install's link became the program" test -f "$old_home/.local/bin/tnvdb" -a ! -L "$old_home/.local/bin/tnvdb"
check "its tnvdb beside the program is gone" test ! -e "$old/tnvdb"
# A file at the old place again: never moved over the user's file.
"$old_home/.local/bin/tnvdb" create "$old/TEAM_DB.mdb" >/dev/null
other=$(sha256sum <"$old/TEAM_DB.mdb")
HOME="$old_home" "$install_sh" --build "$installbuild" >"$work/move2.log" 2>&1 || { cat "$work/move2.log"; fail "the third install"; }
check "with two files, it says which one the program opens" grep -qF "tnvClock opens $moved" "$work/move2.log"
check "and leaves both as they were" \
  test "$(sha256sum <"$moved")" = "$kept" -a "$(sha256sum <"$old/TEAM_DB.mdb")" = "$other"

echo "== a failed install leaves nothing"
snapshot() { (cd "$1" && find . -printf '%y %m %p\n' | LC_ALL=C sort); }
fails_cleanly() { # fails_cleanly CASE SETUP: an install into a fresh home made ready by SETUP
  local name=$1 setup=$2 home="$work/failed/$1"
  mkdir -p "$home"
  (cd "$home" && eval "$setup")
  local before
  before=$(snapshot "$home")
  if HOME="$home" "$install_sh" --build "$installbuild" >"$work/failed-$name.log" 2>&1; then
    fail "$name: the install succeeded"
    return
  fi
  check "$name: the install says nothing was installed" grep -q "nothing was installed" "$work/failed-$name.log"
  check "$name: the home is as it was" test "$(snapshot "$home")" = "$before"
  [ "$(snapshot "$home")" = "$before" ] || diff <(echo "$before") <(snapshot "$home") >&2 || true
  check "$name: no install to uninstall" sh -c "! HOME=\"\$1\" '$install_sh' --uninstall >/dev/null 2>&1" - "$home"
}
fails_cleanly bin-is-a-file 'mkdir .local && touch .local/bin'
fails_cleanly man-folder-is-a-file 'mkdir -p .local/share/man && touch .local/share/man/man1'
fails_cleanly folder-where-the-menu-entry-goes "mkdir -p .local/share/applications/$app_id.desktop"
fails_cleanly a-tnvdb-of-the-users-own 'mkdir -p .local/bin && echo mine >.local/bin/tnvdb'
if [ "$(id -u)" -ne 0 ]; then
  fails_cleanly read-only-bin 'mkdir -p .local/bin && chmod 555 .local/bin'
  chmod 755 "$work/failed/read-only-bin/.local/bin"
else
  echo "note: a read-only ~/.local/bin stops no one running as root; that case runs for other users"
fi

echo "== uninstall"
# The timer turned on, as systemctl --user enable leaves it (there is no user manager here).
wants="$HOME/.config/systemd/user/timers.target.wants"
mkdir -p "$wants"
ln -s "$prefix/share/systemd/user/tnvclock-refresh.timer" "$wants/tnvclock-refresh.timer"
"$install_sh" --uninstall >"$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log"; fail "the uninstall"; }
cat "$work/uninstall.log"
check "the uninstall turned the timer off" test ! -L "$wants/tnvclock-refresh.timer"
check "and removed it" test ! -e "$prefix/share/systemd/user/tnvclock-refresh.timer" -a ! -e "$prefix/share/systemd/user/tnvclock-refresh.service"
# (systemctl, when it is there, removes the emptied folder itself.)
for dir in "$wants" "$HOME/.config/systemd/user" "$HOME/.config/systemd" "$HOME/.config"; do
  [ ! -d "$dir" ] || rmdir "$dir"
done
check "the uninstall says where the team database was left" grep -qF "$database" "$work/uninstall.log"
check "the team database is still there, unchanged" test "$(sha256sum <"$database")" = "$before"
# (Qt and GLib keep caches of their own in ~/.cache when the program runs.)
left=$(cd "$HOME" && find . -path ./.cache -prune -o -print | LC_ALL=C sort | tr '\n' ' ')
check "nothing else is left in the home" test "$left" = ". ./.local ./.local/share ./.local/share/tnvclock ./.local/share/tnvclock/TEAM_DB.mdb "
echo "left: $left"

if [ "$failures" -gt 0 ]; then
  # Said again at the end, where a long log is cut least.
  printf 'FAIL: %s\n' "${failed[@]}" >&2
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all install checks passed"
