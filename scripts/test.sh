#!/usr/bin/env bash
# Installs what is missing for building and testing, checks every source file's layout
# (scripts/check_format.sh; TNV_SKIP_FORMAT_CHECK=1 skips it), builds everything (program,
# tnvdb, tests and benchmarks), and runs every test on the offscreen platform. Then it builds
# the tests that show no window (CTest label nowindow) again in build-sanitize, with
# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, and runs them there
# (TNV_SKIP_SANITIZE=1 skips that part).
#   scripts/test.sh --sanitize   builds everything in build-sanitize so and runs every test
#                                there but the benchmarks and the install tests (those build
#                                a program of their own, without the sanitizers)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

sanitize_all=0
for arg in "$@"; do
  case "$arg" in
  --sanitize) sanitize_all=1 ;;
  *)
    echo "test.sh: unknown option '$arg' (the only one is --sanitize)" >&2
    exit 2
    ;;
  esac
done

need_packages "building and testing tnvClock" build import test
if [ "${TNV_SKIP_FORMAT_CHECK:-}" = 1 ]; then
  echo "Note: the layout check is skipped (TNV_SKIP_FORMAT_CHECK=1)."
else
  bash "$top/scripts/check_format.sh"
fi
export QT_QPA_PLATFORM=offscreen

# run_sanitized TARGET CTEST-ARGUMENTS...: builds TARGET in build-sanitize and runs the tests
# chosen there. Every finding fails its test: the sanitizers end the program with status 1
# (a child such as tnvdb too, whose report then reaches the test on its standard error).
run_sanitized() {
  local target=$1
  shift
  local folder="$top/build-sanitize"
  configure_build "$folder" -DBUILD_TESTING=ON -DTNV_SANITIZE=ON -DTNV_BUILD_BENCHMARKS=OFF
  cmake --build "$folder" -j "$jobs" --target "$target"
  echo "Running the tests under AddressSanitizer and UndefinedBehaviorSanitizer ($folder)."
  (
    cd "$folder"
    export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$top/scripts/sanitize.supp:print_suppressions=0"
    ctest --output-on-failure --no-tests=error -j "$jobs" "$@"
  )
}

if [ "$sanitize_all" = 1 ]; then
  run_sanitized all -LE '^(bench|install)$'
  exit 0
fi

configure_build "$build" -DBUILD_TESTING=ON
cmake --build "$build" -j "$jobs"
make_sample_database

(cd "$build" && ctest --output-on-failure --no-tests=error -j "$jobs")

if [ "${TNV_SKIP_SANITIZE:-}" = 1 ]; then
  echo "Note: the tests under the sanitizers are skipped (TNV_SKIP_SANITIZE=1)."
else
  run_sanitized nowindow_tests -L '^nowindow$'
fi
