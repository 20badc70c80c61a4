#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: once optimised,
# once more under AddressSanitizer and UndefinedBehaviorSanitizer; then fuzzes
# the loaders and the key-script parser for a while (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
jobs=$(nproc)

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs" --no-tests=error

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
# A report must fail the run wherever it happens, also in a program a test runs
# and judges by its exit code: the sanitizers' own exit code, 1, is the normal end
# of pixtwirl, so they exit with 86 here, which no program of ours uses. AddressSanitizer
# also leaves each report in a file, caught below even where a test ignores the code.
reports=$PWD/build/asan/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
status=0
ASAN_OPTIONS=exitcode=86:abort_on_error=0:halt_on_error=1:log_path=$reports/asan \
UBSAN_OPTIONS=exitcode=86:halt_on_error=1:print_stacktrace=1 \
  ctest --preset asan -j "$jobs" --no-tests=error || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  echo "test: sanitizer reports:" >&2
  for f in "$reports"/*; do
    echo "--- $f" >&2
    cat "$f" >&2
  done
  status=1
fi
[ "$status" -eq 0 ] || exit "$status"

scripts/fuzz.sh 60
