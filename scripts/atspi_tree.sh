#!/usr/bin/env bash
# Prints the accessibility tree (AT-SPI) of the real program under a virtual X server,
# with the fixtures diary and the phone list open: role, name and description of every
# node, as a screen reader sees them. Not part of the tests.
# Usage: scripts/atspi_tree.sh [build folder]
# Needs xvfb, xdotool, dbus, at-spi2-core and python3-pyatspi (Debian's names).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
program="$build/bin/tnvclock"
[ -x "$program" ] || { echo "No $program: build first (scripts/run.sh)." >&2; exit 1; }
for tool in Xvfb xdotool dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "Needs $tool (packages xvfb, xdotool, dbus)." >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "Needs python3-pyatspi." >&2; exit 1; }

if [ -z "${TNV_ATSPI_SESSION:-}" ]; then
  # A private session bus, on which the accessibility bus starts when first asked for.
  exec env TNV_ATSPI_SESSION=1 dbus-run-session -- "$0" "$@"
fi

source "$top/scripts/xvfb.sh"
start_xvfb 110
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
trap 'stop_xvfb; kill "$bus" 2>/dev/null || true' EXIT
sleep 1
# Qt speaks AT-SPI only when asked to, or when the desktop says a reader is running.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$program" >/dev/null 2>&1 &
client=$!
clock_title="         I've got time for TNV."
for _ in $(seq 100); do
  id=$(xdotool search --onlyvisible --name "^${clock_title}\$" 2>/dev/null | head -1 || true)
  [ -n "$id" ] && break
  sleep 0.1
done
[ -n "$id" ] || { echo "The clock window did not appear." >&2; exit 1; }
xdotool mousemove --window "$id" 40 10 click 1 # N.
sleep 1
xdotool windowraise "$id"
xdotool mousemove --window "$id" 92 10 click 1 # F.
sleep 2

/usr/bin/python3 - <<'PY'
import pyatspi

def show(node, depth):
    try:
        role = node.getRoleName()
        name = node.name or ""
        description = node.description or ""
    except Exception:
        return
    line = "  " * depth + f"[{role}] {name!r}"
    if description:
        line += f"  ({description})"
    print(line)
    if role in ("table", "list", "table cell", "list item"):
        return  # the rows themselves are the file's, not the window's
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            show(child, depth + 1)

desktop = pyatspi.Registry.getDesktop(0)
apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
apps = [a for a in apps if a is not None and a.name == "tnvClock"]
if not apps:
    raise SystemExit("tnvClock is not on the accessibility bus.")
show(apps[0], 0)
PY
