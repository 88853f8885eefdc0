#!/usr/bin/env bash
# Installs what is missing for building and testing, builds everything (program, tnvdb,
# tests and benchmarks), and runs every test on the offscreen platform.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages "building and testing tnvClock" build import test
configure_build "$build"
cmake --build "$build" -j "$jobs"
make_sample_database

export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --no-tests=error -j "$jobs"
