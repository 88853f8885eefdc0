#!/usr/bin/env bash
# Shared by run.sh and test.sh: install what is missing, configure and build into build/,
# and make a sample team database beside the program when there is none.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build"

packages=(g++ cmake make pkg-config libsqlite3-dev qt6-base-dev qt6-svg-dev fonts-liberation2
          libbenchmark-dev mdbtools-dev
          xvfb xauth xdotool x11-utils x11-apps imagemagick librsvg2-bin)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    "${sudo[@]}" apt-get update
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"

db="$build/bin/TEAM_DB.mdb"
if [ ! -e "$db" ] && [ -x "$build/bin/tnvdb" ]; then
  "$build/bin/tnvdb" create --sample "$db"
fi
