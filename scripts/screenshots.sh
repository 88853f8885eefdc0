#!/usr/bin/env bash
# Starts the real program under a virtual X server and captures its windows into docs/.
# Usage: scripts/screenshots.sh [build folder]   (default: build/, made by scripts/run.sh)
# QT_SCALE_FACTOR=2 shows the windows as on a high-resolution screen; DOCS=FOLDER puts the
# pictures there instead of docs/ (to look at them without changing the README's).
# To add a window: open it (e.g. click_menu "F.") and call capture with its title.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
program="$build/bin/tnvclock"
docs=${DOCS:-$top/docs}
[ -x "$program" ] || { echo "No $program: build first (scripts/run.sh or cmake --build)." >&2; exit 1; }
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "Needs $tool (packages xvfb, xdotool, imagemagick)." >&2; exit 1; }
done
mkdir -p "$docs"

source "$top/scripts/xvfb.sh"
start_xvfb 99

# The window with this exact title, once it is mapped (waits up to 10 s).
window_id() {
  local title=$1 id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "No window titled '$title' appeared." >&2
  return 1
}

# capture TITLE FILE: waits for the window and saves its picture as docs/FILE.
capture() {
  local id
  id=$(window_id "$1")
  sleep 1.5 # let it paint (and the clock tick once)
  import -window "$id" "$docs/$2"
  echo "Captured '$1' into docs/$2"
}

# click_menu CAPTION: clicks an item of the clock's menu bar (positions as laid out by Qt).
click_menu() {
  local id x
  id=$(window_id "$clock_title")
  case "$1" in "T.") x=14 ;; "N.") x=40 ;; "V.") x=66 ;; "F.") x=92 ;; "C.") x=118 ;; esac
  # In the screen's pixels: QT_SCALE_FACTOR=2 draws every point of the layout as two.
  xdotool mousemove --window "$id" $(awk -v x="$x" -v s="${QT_SCALE_FACTOR:-1}" 'BEGIN { printf "%d %d", x * s, 10 * s }') click 1
}

clock_title="         I've got time for TNV."
"$program" &
client=$!

capture "$clock_title" clock.png

click_menu "N."
capture "PHONES" phones.png

# The phone list may lie over the clock's menu bar: bring the clock to the front first.
xdotool windowraise "$(window_id "$clock_title")"
click_menu "F."
capture "FIXTURES & MATCH DIARY" fixtures.png
