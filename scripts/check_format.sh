#!/usr/bin/env bash
# Fails when a tracked C++ source or header differs from the layout .clang-format gives it,
# naming each file and line. To mend: clang-format -i on the files named.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "check_format.sh: clang-format is not installed (scripts/setup.sh test installs it)." >&2
  exit 2
fi
if ! git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; then
  echo "check_format.sh: the files above differ from .clang-format." >&2
  exit 1
fi
