#!/usr/bin/env bash
# Draws the sample season with tnvdb summary --svg and renders it into docs/summary.png.
# Usage: scripts/summary_picture.sh [build folder]   (default: build/)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
tnvdb="$build/bin/tnvdb"
[ -x "$tnvdb" ] || { echo "No $tnvdb: build first (scripts/run.sh or cmake --build)." >&2; exit 1; }
command -v rsvg-convert >/dev/null || { echo "Needs rsvg-convert (package librsvg2-bin)." >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tnvdb" create --sample "$work/TEAM_DB.mdb" >/dev/null
"$tnvdb" summary "$work/TEAM_DB.mdb" --svg "$work/season.svg" >/dev/null
mkdir -p "$top/docs"
rsvg-convert --background-color=white -o "$top/docs/summary.png" "$work/season.svg"
echo "Drew the sample season into docs/summary.png"
