#!/usr/bin/env bash
# Builds tnvClock and installs it for the current user, without root:
#   ~/.local/bin/             tnvclock (it starts the program) and tnvdb
#   ~/.local/lib/tnvclock/    the program, and the list of what was installed
#   ~/.local/share/           the menu entry, the icons, the metainfo, the manual pages, and
#                             the systemd user timer tnvclock-refresh.timer (off until turned on)
# Each user's records live in ~/.local/share/tnvclock/TEAM_DB.mdb ($XDG_DATA_HOME/tnvclock):
# the first start makes an empty one, and no install, upgrade or uninstall touches it. One
# left in ~/.local/lib/tnvclock by an older install is moved there once.
# An install either completes or leaves nothing; --uninstall removes what it wrote.
# Usage: scripts/install.sh [--prefix DIR] [--build DIR]  (defaults: ~/.local, build/install)
#        scripts/install.sh --uninstall [--prefix DIR]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

prefix="$HOME/.local"
uninstall=false
installbuild="$build/install"
while [ $# -gt 0 ]; do
  case "$1" in
  --prefix) [ $# -ge 2 ] || { echo "install.sh: --prefix needs a folder" >&2; exit 2; }; prefix=$2; shift 2 ;;
  --prefix=*) prefix=${1#--prefix=}; shift ;;
  --build) [ $# -ge 2 ] || { echo "install.sh: --build needs a folder" >&2; exit 2; }; installbuild=$2; shift 2 ;;
  --uninstall) uninstall=true; shift ;;
  -h | --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "install.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
# An absolute prefix, without making anything yet.
case "$prefix" in /*) ;; *) prefix="$PWD/$prefix" ;; esac
prefix=${prefix%/}
folder="$prefix/lib/tnvclock"
listing_name="lib/tnvclock/installed-files.txt"
listing="$prefix/$listing_name"
# Where the installed program keeps the team database: the XDG rule, as the launcher reads it.
case "${XDG_DATA_HOME-}" in
/*) records="$XDG_DATA_HOME/tnvclock" ;;
*) records="$HOME/.local/share/tnvclock" ;;
esac
database="$records/TEAM_DB.mdb"
old_database="$folder/TEAM_DB.mdb"

refresh_desktop() {
  if command -v update-desktop-database >/dev/null && [ -d "$prefix/share/applications" ]; then
    update-desktop-database -q "$prefix/share/applications" || true
  fi
  if command -v gtk-update-icon-cache >/dev/null && [ -f "$prefix/share/icons/hicolor/index.theme" ]; then
    gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor" || true
  fi
}

# The listing names each file an install wrote ("f PATH") and each folder it made
# ("d PATH"), below the prefix. An older install listed bare file paths.
listed() { # listed f|d: the paths of that kind
  [ -f "$listing" ] || return 0
  local kind path
  while IFS= read -r line; do
    case "$line" in
    "f "* | "d "*) kind=${line%% *}; path=${line#? } ;;
    *) kind=f; path=$line ;;
    esac
    # Only paths below the prefix, and never the supporter's records.
    case "$path" in "" | /* | *..* | *TEAM_DB.mdb*) continue ;; esac
    [ "$kind" = "$1" ] && printf '%s\n' "$path"
  done <"$listing"
  return 0
}

# remove_folders: the folders an install made, deepest first, when nothing is left in them
# but the desktop's caches of the menu and the icons that the install brought about.
remove_folders() {
  local dir
  while IFS= read -r dir; do
    [ "$dir" = . ] && dir=""
    [ -d "$prefix/$dir" ] || continue
    for cache in mimeinfo.cache icon-theme.cache; do
      if [ -f "$prefix/$dir/$cache" ] && [ "$(ls -A "$prefix/$dir")" = "$cache" ]; then
        rm -f "$prefix/$dir/$cache"
      fi
    done
    rmdir "$prefix/$dir" 2>/dev/null || true
  done < <(printf '%s\n' "$@" | awk 'NF' | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2-)
}

say_where_records_are() {
  if [ -e "$database" ]; then
    echo "Your fixtures and phone list were left where they are: $database"
  fi
  if [ -e "$old_database" ]; then
    echo "A team database of an older install was left where it was: $old_database"
  fi
}

if $uninstall; then
  if [ ! -f "$listing" ]; then
    echo "No tnvClock install found in $prefix (there is no $listing)." >&2
    exit 1
  fi
  mapfile -t files < <(listed f)
  mapfile -t dirs < <(listed d)
  # The timer, when the supporter turned it on, is turned off first: no link is left behind.
  wants="${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user/timers.target.wants/tnvclock-refresh.timer"
  if [ -L "$wants" ]; then
    systemctl --user disable --now tnvclock-refresh.timer >/dev/null 2>&1 || rm -f "$wants"
    echo "The timer tnvclock-refresh.timer was turned off."
  fi
  for file in "${files[@]}"; do
    [ -e "$prefix/$file" ] || [ -L "$prefix/$file" ] || continue
    rm -f "$prefix/$file"
  done
  refresh_desktop
  # An older install made no list of folders: its own folders, when empty.
  [ ${#dirs[@]} -gt 0 ] || dirs=(lib/tnvclock share/doc/tnvclock)
  remove_folders "${dirs[@]}"
  echo "tnvClock is uninstalled from $prefix."
  say_where_records_are
  exit 0
fi

need_packages "building tnvClock" build
note_without_access
configure_build "$installbuild" -DBUILD_TESTING=OFF -DTNV_RECORDS=user-data
cmake --build "$installbuild" -j "$jobs" --target tnvclock tnvdb tnvpackagingfiles

# Everything is installed into a staging folder first, then copied beside the files it
# replaces under temporary names, and only when every copy is there renamed into place.
stage=$(mktemp -d)
new_files=()
made_dirs=()
finished=false
undo() {
  if ! $finished; then
    local f d
    for f in "${new_files[@]}"; do rm -f "$f"; done
    for ((d = ${#made_dirs[@]} - 1; d >= 0; d--)); do rmdir "${made_dirs[d]}" 2>/dev/null || true; done
  fi
  rm -rf "$stage"
}
trap undo EXIT
trap 'exit 1' INT TERM HUP
fail() {
  echo "$*" >&2
  echo "The install did not finish; nothing was installed or changed in $prefix." >&2
  exit 1
}

log="$stage/install.log"
DESTDIR="$stage/root" cmake --install "$installbuild" --prefix "$prefix" >"$log" 2>&1 ||
  { cat "$log" >&2; fail "The install rules failed; see the messages above."; }
staged="$stage/root$prefix"
mapfile -t files < <(cd "$staged" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
mapfile -t old_files < <(listed f)
mapfile -t old_dirs < <(listed d)
is_old_file() { printf '%s\n' "${old_files[@]}" | grep -qxF -- "$1"; }

# A command of the user's own on the path is never replaced. An older install's links are ours.
for program in tnvclock tnvdb; do
  target="$prefix/bin/$program"
  if [ -e "$target" ] || [ -L "$target" ]; then
    if ! is_old_file "bin/$program" &&
      ! { [ -L "$target" ] && [ "$(readlink "$target")" = "../lib/tnvclock/$program" ]; }; then
      fail "$target exists and is not tnvClock's; it was left alone. Move it away and install again."
    fi
  fi
done

# make_folder DIR: makes DIR and the folders above it that are missing, noting each one.
make_folder() {
  local dir=$1 missing=()
  while [ ! -d "$dir" ]; do
    missing=("$dir" "${missing[@]}")
    dir=$(dirname "$dir")
  done
  for dir in "${missing[@]}"; do
    mkdir "$dir" 2>"$stage/error" || fail "Could not make the folder $dir: $(sed 's/^mkdir: //' "$stage/error")"
    made_dirs+=("$dir")
  done
}

suffix=".tnvclock-new.$$"
for file in "${files[@]}"; do
  target="$prefix/$file"
  [ -d "$target" ] && [ ! -L "$target" ] && fail "$target is a folder, where tnvClock installs a file."
  make_folder "$(dirname "$target")"
  new_files+=("$target$suffix")
  cp -P --preserve=mode "$staged/$file" "$target$suffix" 2>"$stage/error" ||
    fail "Could not write $target: $(sed 's/^cp: //' "$stage/error")"
done
# The list of what this install wrote, with the folders that an older install made.
{
  for file in "${files[@]}"; do printf 'f %s\n' "$file"; done
  printf 'f %s\n' "$listing_name"
  for dir in "${made_dirs[@]}"; do
    if [ "$dir" = "$prefix" ]; then echo "d ."; else printf 'd %s\n' "${dir#"$prefix/"}"; fi
  done
  for dir in "${old_dirs[@]}"; do printf 'd %s\n' "$dir"; done
} | awk '!seen[$0]++' >"$stage/listing"
make_folder "$(dirname "$listing")"
new_files+=("$listing$suffix")
cp "$stage/listing" "$listing$suffix" 2>"$stage/error" || fail "Could not write $listing: $(cat "$stage/error")"

# Every file is there: rename them into place, each in one step.
for file in "${files[@]}" "$listing_name"; do
  mv -fT "$prefix/$file$suffix" "$prefix/$file"
done
finished=true
# What an older install had and this one has not (its links, its tnvdb beside the program).
for file in "${old_files[@]}"; do
  case "$file" in "$listing_name") continue ;; esac
  printf '%s\n' "${files[@]}" | grep -qxF -- "$file" && continue
  rm -f "$prefix/$file"
done
for file in "${files[@]}"; do echo "-- Installed: $prefix/$file"; done
refresh_desktop

# The team database of an older install, kept beside the program, goes to where the
# installed program now looks for it: once, never over a file, never while it is open.
moved=""
if [ -e "$old_database" ] && [ ! -L "$old_database" ]; then
  if [ -e "$database" ] || [ -L "$database" ]; then
    echo "Note: there are two team databases. tnvClock opens $database;"
    echo "the one of an older install was left where it was: $old_database"
  elif in_use=$(for fd in /proc/[0-9]*/fd/*; do readlink "$fd" 2>/dev/null || true; done |
    grep -F -x -- "$(readlink -f "$old_database")") && [ -n "$in_use" ]; then
    echo "Your team database $old_database is open in a running tnvClock, so it was not moved." >&2
    echo "Close tnvClock and run this install again: it moves the file to $database." >&2
    exit 1
  else
    (umask 077 && mkdir -p "$records") || {
      echo "Could not make $records, so your team database was left in $old_database." >&2
      exit 1
    }
    for part in -journal -wal -shm ""; do
      if [ -e "$old_database$part" ]; then
        mv -n "$old_database$part" "$database$part" || true
      fi
    done
    if [ -e "$old_database" ] || [ ! -e "$database" ]; then
      echo "Could not move your team database from $old_database to $database; it was left where it was." >&2
      exit 1
    fi
    moved="Your team database was moved from $old_database to $database."
  fi
fi

echo
echo "tnvClock is installed in $prefix, with tnvclock and tnvdb in $prefix/bin"
echo "and an entry in the applications menu."
[ -z "$moved" ] || echo "$moved"
if [ -e "$database" ]; then
  echo "Your fixtures and phone list live in $database."
else
  echo "Your fixtures and phone list will live in $database: the first start makes it."
fi
# The user's systemd reads the timer from the XDG data home: say how to turn it on there.
if [ "$prefix/share" = "${XDG_DATA_HOME:-$HOME/.local/share}" ]; then
  systemctl --user daemon-reload >/dev/null 2>&1 || true
  echo "To refresh the fixtures and sync them every hour: systemctl --user enable --now tnvclock-refresh.timer"
fi
case ":$PATH:" in
*":$prefix/bin:"*) ;;
*) echo "Note: $prefix/bin is not on your PATH; add it, or start tnvClock from the menu." ;;
esac
