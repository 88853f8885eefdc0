#!/usr/bin/env bash
# The Debian package as Debian and a user see it: its name, metadata and contents
# (dpkg-deb), lintian's verdict, the menu entry and metainfo through their validators, and
# the installed layout run from an unpacked copy: the first start of each of two users
# makes their own empty team database, readable by them alone; a second start keeps it.
# Usage: package_test.sh SOURCE_FOLDER DEB_FOLDER WORK_FOLDER
set -euo pipefail

source_folder=$1
debs=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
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
for tool in dpkg-deb:dpkg lintian:lintian desktop-file-validate:desktop-file-utils appstreamcli:appstream \
  rsvg-convert:librsvg2-bin systemd-analyze:systemd; do
  command -v "${tool%%:*}" >/dev/null || { echo "FAIL: needs ${tool%%:*} (Debian package ${tool#*:}; scripts/setup.sh test)" >&2; exit 1; }
done

version=$(sed -n 's/^project(tnvClock VERSION \([0-9.]*\) .*/\1/p' "$source_folder/CMakeLists.txt")
arch=$(dpkg --print-architecture)
deb="$debs/tnvclock_${version}_${arch}.deb"
check "one package, named tnvclock_${version}_${arch}.deb" test "$(ls "$debs")" = "$(basename "$deb")"
[ -f "$deb" ] || { echo "FAIL: no package to check" >&2; exit 1; }

echo "== metadata"
field() { dpkg-deb -f "$deb" "$1"; }
check "Package: tnvclock" test "$(field Package)" = tnvclock
check "Version: $version" test "$(field Version)" = "$version"
check "Architecture: $arch" test "$(field Architecture)" = "$arch"
check "a maintainer with an address" sh -c "dpkg-deb -f '$deb' Maintainer | grep -q '<.*@.*>'"
check "a homepage" sh -c "dpkg-deb -f '$deb' Homepage | grep -q '^https://'"
depends=$(field Depends)
echo "Depends: $depends"
# Worked out from the binaries, with the versions they need: the libraries linked.
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libsqlite3-0; do
  check "depends on $library, with a version" sh -c "echo '$depends' | grep -Eq '(^|, )${library//+/\\+} \(>= [^)]+\)'"
done
check "depends on the font the list is set in" sh -c "echo '$depends' | grep -Eq '(^|, )fonts-liberation2(,|$)'"

echo "== contents"
listing=$(dpkg-deb -c "$deb")
files=$(echo "$listing" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | LC_ALL=C sort)
expected=$(
  {
    echo "-rwxr-xr-x root/root ./usr/bin/tnvclock"
    echo "-rwxr-xr-x root/root ./usr/bin/tnvdb"
    echo "-rwxr-xr-x root/root ./usr/lib/tnvclock/tnvclock"
    echo "-rw-r--r-- root/root ./usr/lib/systemd/user/tnvclock-refresh.service"
    echo "-rw-r--r-- root/root ./usr/lib/systemd/user/tnvclock-refresh.timer"
    echo "-rw-r--r-- root/root ./usr/share/applications/$app_id.desktop"
    for f in CHANGELOG.md.gz README.md changelog.gz copyright; do echo "-rw-r--r-- root/root ./usr/share/doc/tnvclock/$f"; done
    for size in 16 22 24 32 48 64 128 256 512; do
      echo "-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    done
    echo "-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    echo "-rw-r--r-- root/root ./usr/share/man/man1/tnvclock.1.gz"
    echo "-rw-r--r-- root/root ./usr/share/man/man1/tnvdb.1.gz"
    echo "-rw-r--r-- root/root ./usr/share/metainfo/$app_id.metainfo.xml"
  } | LC_ALL=C sort
)
check "exactly the expected files, owned by root, with their modes" test "$files" = "$expected"
[ "$files" = "$expected" ] || diff <(echo "$expected") <(echo "$files") >&2 || true
check "no team database in the package" sh -c "! echo '$listing' | grep -q TEAM_DB"

echo "== lintian"
lintian --pedantic --display-info "$deb" >"$work/lintian.txt" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian.txt" || true
check "lintian reports no errors and no warnings" sh -c "! grep -Eq '^[EW]: ' '$work/lintian.txt'"

echo "== the unpacked package"
root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop="$root/usr/share/applications/$app_id.desktop"
check "the menu entry is valid" desktop-file-validate "$desktop"
check "the menu entry starts the launcher on the path" grep -qx 'Exec="/usr/bin/tnvclock"' "$desktop"
check "TryExec names it too" grep -qx 'TryExec=/usr/bin/tnvclock' "$desktop"
check "the timer's service runs /usr/bin/tnvdb" grep -qxF 'ExecStart=-/usr/bin/env "/usr/bin/tnvdb" sync "%h/.local/share/tnvclock/TEAM_DB.mdb"' "$root/usr/lib/systemd/user/tnvclock-refresh.service"
check "systemd takes the timer and its service" systemd-analyze verify --man=no "$root/usr/lib/systemd/user/tnvclock-refresh.service" "$root/usr/lib/systemd/user/tnvclock-refresh.timer"
check "the metainfo is valid, pedantically" \
  appstreamcli validate --pedantic --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"
check "the metainfo's description names the calendar, the vCards and the summary" sh -c \
  "grep -q 'iCalendar' '$root/usr/share/metainfo/$app_id.metainfo.xml' &&
   grep -q 'vCards' '$root/usr/share/metainfo/$app_id.metainfo.xml' &&
   grep -q 'sums each season up' '$root/usr/share/metainfo/$app_id.metainfo.xml'"
svg="$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
check "the scalable icon draws" sh -c "rsvg-convert -w 256 -h 256 '$svg' >'$work/icon.png'"
check "its lettering is outlines, needing no font" sh -c "! grep -q '<text' '$svg'"
check "the copyright file holds the MIT licence" grep -q "^License: Expat" "$root/usr/share/doc/tnvclock/copyright"
for page in tnvclock tnvdb; do
  check "the manual page of $page" sh -c "gzip -dc '$root/usr/share/man/man1/$page.1.gz' | grep -q '^\.TH ${page^^} 1'"
done
check "tnvdb --version names the package's version" \
  sh -c "'$root/usr/bin/tnvdb' --version | grep -q '^tnvdb $version '"

# start_user HOME [XDG_DATA_HOME]: starts the unpacked launcher as a user with that home,
# on the offscreen platform, and waits until it has become the program.
start_user() {
  local home=$1 data=${2-}
  mkdir -p "$home"
  env -u XDG_DATA_HOME HOME="$home" ${data:+XDG_DATA_HOME="$data"} QT_QPA_PLATFORM=offscreen \
    "$root/usr/bin/tnvclock" >"$home.out" 2>&1 &
  started=$!
  for _ in $(seq 100); do
    [ "$(readlink "/proc/$started/exe" 2>/dev/null)" = "$root/usr/lib/tnvclock/tnvclock" ] && break
    sleep 0.1
  done
}
stop_user() { kill "$started" 2>/dev/null || true; wait "$started" 2>/dev/null || true; }
is_program() { [ "$(readlink "/proc/$started/exe" 2>/dev/null)" = "$root/usr/lib/tnvclock/tnvclock" ]; }

first="$work/ann"
start_user "$first"
records="$first/.local/share/tnvclock"
check "the launcher becomes the program" is_program
check "the first start made an empty team database in ~/.local/share/tnvclock" \
  sh -c "'$root/usr/bin/tnvdb' check '$records/TEAM_DB.mdb' >/dev/null"
check "its folder is the user's alone (0700)" test "$(stat -c %a "$records")" = 700
check "and so is the file (0600)" test "$(stat -c %a "$records/TEAM_DB.mdb")" = 600
check "the first start says where the file is and how to fill it" \
  sh -c "grep -qF '$records/TEAM_DB.mdb' '$first.out' && grep -q 'tnvdb import' '$first.out'"
stop_user
cat "$first.out"
sum=$(sha256sum <"$records/TEAM_DB.mdb")
start_user "$first"
check "a second start is the program again" is_program
stop_user
check "a second start keeps the file as it was" test "$(sha256sum <"$records/TEAM_DB.mdb")" = "$sum"
check "and says nothing of making one" sh -c "! grep -q 'made you' '$first.out'"

second="$work/ben"
start_user "$second" "$work/ben-data"
stop_user
check "a second user with XDG_DATA_HOME gets their own file there" test -f "$work/ben-data/tnvclock/TEAM_DB.mdb"
check "and nothing in ~/.local" test ! -e "$second/.local"

third="$work/cai"
mkdir -p "$third/.local/share/tnvclock"
chmod 755 "$third/.local/share/tnvclock"
start_user "$third"
for _ in $(seq 100); do
  grep -q 'lets other users of this computer in' "$third.out" 2>/dev/null && break
  sleep 0.1
done
stop_user
check "a records folder that is already 0755 is told of on the first start" \
  grep -q 'lets other users of this computer in (its mode is 0755)' "$third.out"
check "and left as it is" test "$(stat -c %a "$third/.local/share/tnvclock")" = 755

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all package checks passed"
