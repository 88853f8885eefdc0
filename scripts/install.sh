#!/usr/bin/env bash
# Builds tnvClock and installs it for the current user, without root:
#   ~/.local/lib/tnvclock/    tnvclock, tnvdb and the team database TEAM_DB.mdb
#   ~/.local/bin/             links tnvclock and tnvdb
#   ~/.local/share/           the menu entry, the icon, the metainfo, tnvdb's manual page
# Both windows of the installed program open ~/.local/lib/tnvclock/TEAM_DB.mdb. A sample
# one is made there only when there is none; installing again, upgrading or uninstalling
# never touches it.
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
  -h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "install.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
folder="$prefix/lib/tnvclock"
database="$folder/TEAM_DB.mdb"

refresh_desktop() {
  if command -v update-desktop-database >/dev/null && [ -d "$prefix/share/applications" ]; then
    update-desktop-database -q "$prefix/share/applications" || true
  fi
  if command -v gtk-update-icon-cache >/dev/null && [ -f "$prefix/share/icons/hicolor/index.theme" ]; then
    gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor" || true
  fi
}

if $uninstall; then
  listing="$folder/installed-files.txt"
  if [ ! -f "$listing" ]; then
    echo "No tnvClock install found in $prefix (there is no $listing)." >&2
    exit 1
  fi
  while IFS= read -r file; do
    case "$file" in "" | /* | *..* | */TEAM_DB.mdb*) continue ;; esac
    [ -e "$prefix/$file" ] || [ -L "$prefix/$file" ] || continue
    rm -f "$prefix/$file"
  done <"$listing"
  rmdir "$prefix/share/doc/tnvclock" 2>/dev/null || true
  rmdir "$folder" 2>/dev/null || true
  refresh_desktop
  echo "tnvClock is uninstalled from $prefix."
  if [ -e "$database" ]; then
    echo "Your team database was left where it was: $database"
  fi
  exit 0
fi

need_packages "building tnvClock" build
note_without_access
configure_build "$installbuild" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_TESTING=OFF
cmake --build "$installbuild" -j "$jobs" --target tnvclock tnvdb
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --install "$installbuild" >"$log" 2>&1; then
  cat "$log" >&2
  echo "The install did not finish; see the messages above." >&2
  exit 1
fi
grep -v -e '^-- Up-to-date:' -e '^-- Install configuration:' "$log" || true
refresh_desktop

echo
echo "tnvClock is installed in $folder, with tnvclock and tnvdb in $prefix/bin"
echo "and an entry in the applications menu."
echo "Your fixtures and phone list live in $database."
case ":$PATH:" in
*":$prefix/bin:"*) ;;
*) echo "Note: $prefix/bin is not on your PATH; add it, or start tnvClock from the menu." ;;
esac
