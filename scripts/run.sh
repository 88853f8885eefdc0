#!/usr/bin/env bash
# Installs what the build needs if it is missing, builds the program and tnvdb into
# build/, makes a sample TEAM_DB.mdb beside them, and starts the clock.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages "building tnvClock" build
note_without_access
configure_build "$build" -DBUILD_TESTING=OFF
cmake --build "$build" -j "$jobs" --target tnvclock tnvdb
make_sample_database

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "tnvClock is built in $build/bin, but there is no display to show its window on."
  if command -v xvfb-run >/dev/null; then
    echo "To try it on a virtual screen, run:  xvfb-run scripts/run.sh"
  else
    echo "To try it on a virtual screen, install Xvfb first (scripts/setup.sh test, or as root"
    echo "apt-get install xvfb xauth), then run:  xvfb-run scripts/run.sh"
  fi
  exit 1
fi
exec "$build/bin/tnvclock"
