#!/bin/sh
# Every C++ source and header is laid out as .clang-format says, so a change shows
# only what it changes.
#   format_test.sh SOURCE_DIR
set -eu
cd "$1"
if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is not installed; the layout was not checked"
  exit 77
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files '*.cpp' '*.h')
else
  files=$(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
# shellcheck disable=SC2086 # one name a file, none with a space
clang-format --dry-run --Werror $files
