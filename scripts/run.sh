#!/usr/bin/env bash
# Installs what is missing, builds, and starts tnvClock.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "tnvClock is built in $build/bin, but there is no display to show its window on."
  echo "To try it without a screen, run:  xvfb-run scripts/run.sh"
  exit 1
fi
exec "$build/bin/tnvclock"
