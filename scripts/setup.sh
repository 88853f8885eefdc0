#!/usr/bin/env bash
# What tnvClock needs from Debian, in four groups:
#   build   the compiler, CMake, Qt, SQLite, ICU, libical, the time-zone data and libsecret: enough for the program and tnvdb;
#   import  mdbtools-dev, with which tnvdb reads old Access files (import);
#   package dpkg-dev, with which scripts/package.sh makes the Debian package;
#   test    what only the tests and benchmarks need: clang-format, Xvfb, xdotool, Google Benchmark,
#           ImageMagick, the checkers of the menu entry, the metainfo and the package, the sqlite3
#           shell, calcurse and abook, which read back the calendars and vCards tnvdb writes, and openssl,
#           which makes the test certificate authority, systemd-analyze, which checks the timer, and
#           Radicale and Xandikos, the CalDAV/CardDAV servers the sync is tried against, with
#           vdirsyncer, khal and khard reading what it synced.
# Run directly, it installs what is missing from the named groups (all three by default):
#   scripts/setup.sh [build] [import] [package] [test]
# run.sh, test.sh, install.sh and package.sh source it and install only what their command needs.
# apt is never called when nothing is missing; without root and without sudo, or when
# apt cannot reach an archive, it prints the apt-get line to run and stops.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

group_packages() {
  case "$1" in
  build) echo g++ cmake make pkg-config libsqlite3-dev libicu-dev qt6-base-dev qt6-svg-dev fonts-liberation2 libical-dev tzdata libsecret-1-dev ;;
  import) echo mdbtools-dev ;;
  package) echo dpkg-dev ;;
  test) echo clang-format clang libclang-rt-14-dev xvfb xauth xdotool x11-utils x11-apps imagemagick librsvg2-bin libbenchmark-dev libxcb1-dev sqlite3 desktop-file-utils appstream dpkg-dev lintian libglib2.0-bin calcurse abook khal khard python3-icalendar python3-vobject dbus-daemon man-db openssl systemd radicale xandikos vdirsyncer ;;
  *) echo "setup.sh: no group '$1' (the groups are build, import, package and test)" >&2; return 1 ;;
  esac
}

# missing_packages GROUP...: the packages of the groups that are not installed.
missing_packages() {
  local group p status
  for group in "$@"; do
    for p in $(group_packages "$group"); do
      status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
      [ "$status" = "install ok installed" ] || echo "$p"
    done
  done
}

# need_packages PURPOSE GROUP...: makes sure the groups' packages are installed, or stops.
need_packages() {
  local purpose=$1
  shift
  if ! command -v dpkg-query >/dev/null; then
    echo "This is not a Debian system, so nothing is installed for $purpose; it needs:" \
      $(for g in "$@"; do group_packages "$g"; done) "(Debian's names)."
    return 0
  fi
  local missing
  missing=($(missing_packages "$@"))
  [ ${#missing[@]} -eq 0 ] && return 0

  local line="apt-get install -y --no-install-recommends ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "tnvClock needs these packages for $purpose, and they are not installed:" >&2
      echo "  ${missing[*]}" >&2
      echo "This script installs packages only as root or through sudo, and there is no sudo here." >&2
      echo "As root, run:" >&2
      echo "  $line" >&2
      echo "then run $(basename "$0") again." >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "Installing what $purpose needs: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    return 0
  fi
  echo "Updating the package lists and trying again."
  if "${sudo[@]}" apt-get update && "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    return 0
  fi
  echo >&2
  echo "apt-get could not install ${missing[*]}: no package archive could be reached (is this" >&2
  echo "machine offline?) or apt refused; nothing was installed. When an archive can be reached, run:" >&2
  echo "  ${sudo[*]}${sudo:+ }$line" >&2
  echo "then run $(basename "$0") again." >&2
  exit 1
}

# note_without_access: says so when tnvdb will be built without its Access reader.
note_without_access() {
  command -v dpkg-query >/dev/null || return 0
  if [ -n "$(missing_packages import)" ]; then
    echo "Note: mdbtools-dev is not installed, so tnvdb is built without Access support (no import"
    echo "of old Access files). scripts/setup.sh import installs it; then run this again."
  fi
}

# configure_build FOLDER [CMAKE ARGUMENTS...]: configures FOLDER for this clone. A folder
# configured from another path (a moved or copied clone) is made again, keeping the team
# database in its bin/.
configure_build() {
  local folder=$1
  shift
  local cache="$folder/CMakeCache.txt"
  if [ -f "$cache" ]; then
    local home
    home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
    if [ "$(cd "$home" 2>/dev/null && pwd -P)" != "$(cd "$top" && pwd -P)" ]; then
      echo "Note: $folder was configured for $home, not for this clone; building it afresh (its team database is kept)."
      local old
      old=$(mktemp -d "$folder.old-XXXXXX")
      mv "$folder" "$old/"
      mkdir -p "$folder/bin"
      local f
      for f in "$old/$(basename "$folder")"/bin/TEAM_DB.mdb*; do
        [ -e "$f" ] && mv "$f" "$folder/bin/"
      done
      rm -rf "$old"
    fi
  fi
  cmake -S "$top" -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# make_sample_database: a sample team database beside the built program when there is none.
make_sample_database() {
  local db="$build/bin/TEAM_DB.mdb"
  if [ ! -e "$db" ] && [ -x "$build/bin/tnvdb" ]; then
    "$build/bin/tnvdb" create --sample "$db"
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  groups=("$@")
  [ ${#groups[@]} -gt 0 ] || groups=(build import test)
  for g in "${groups[@]}"; do group_packages "$g" >/dev/null || exit 2; done
  need_packages "${groups[*]}" "${groups[@]}"
  echo "Everything for ${groups[*]} is installed."
fi
