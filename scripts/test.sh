#!/usr/bin/env bash
# Installs what is missing for building and testing, checks every source file's layout
# (scripts/check_format.sh; TNV_SKIP_FORMAT_CHECK=1 skips it), builds everything (program,
# tnvdb, tests and benchmarks), and runs every test on the offscreen platform.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages "building and testing tnvClock" build import test
if [ "${TNV_SKIP_FORMAT_CHECK:-}" = 1 ]; then
  echo "Note: the layout check is skipped (TNV_SKIP_FORMAT_CHECK=1)."
else
  bash "$top/scripts/check_format.sh"
fi
configure_build "$build" -DBUILD_TESTING=ON
cmake --build "$build" -j "$jobs"
make_sample_database

export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --no-tests=error -j "$jobs"
