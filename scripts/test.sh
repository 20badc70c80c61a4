#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: once optimised,
# once more under AddressSanitizer and UndefinedBehaviorSanitizer, and, side by side
# with those, cross-built for aarch64 and run under qemu-user, and the browser build
# in headless Chromium against the optimised native build; then fuzzes the loaders
# and the key-script parser for a while (scripts/fuzz.sh).
#
#   scripts/test.sh          the whole run (what CI runs)
#   scripts/test.sh quick    the optimised build and its tests only: a first look
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-full}
case "$mode" in
  full | quick) ;;
  *) echo "test: unknown run '$mode' (quick, or nothing for the whole run)" >&2; exit 2 ;;
esac

# Each stage under a heading with the time since the start, and its own time at its end.
run_start=$SECONDS
stage_name=
stage_start=0
minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
stage_end() {
  [ -n "$stage_name" ] && echo "=== $stage_name: done in $(minutes $((SECONDS - stage_start)))"
  stage_name=
}
stage() {
  stage_end
  stage_name=$1
  stage_start=$SECONDS
  echo
  echo "=== [$(minutes $((SECONDS - run_start)))] $1"
}

stage "packages (scripts/setup.sh)"
if [ "$mode" = quick ]; then
  scripts/setup.sh test
else
  scripts/setup.sh test full web
fi
stage_end
jobs=$(nproc)
# The digest table is compared here, never written.
unset TWIRL_WRITE_DIGESTS

if [ "$mode" = quick ]; then
  stage "optimised build (build/release)"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs"
  stage "optimised build's tests"
  ctest --preset release -j "$jobs" --no-tests=error
  stage_end
  echo "test: quick run passed in $(minutes $((SECONDS - run_start))); scripts/test.sh with no argument runs everything"
  exit 0
fi

# The aarch64 leg is part of every run: without its tools the run fails.
for tool in aarch64-linux-gnu-g++ qemu-aarch64; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "test: $tool is missing after setup; the aarch64 leg cannot run" >&2
    exit 1
  fi
done
if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
  echo "test: /usr/src/googletest is missing after setup; the aarch64 leg cannot run" >&2
  exit 1
fi
echo "test: the aarch64 leg builds and runs in the background (log: build/aarch64-leg.log)"
mkdir -p build
cross_log=$PWD/build/aarch64-leg.log
# A session of its own, so that a run ended early takes the whole leg with it.
setsid -w bash -c '
  start=$(date +%s)
  cmake --preset aarch64 >/dev/null &&
    cmake --build --preset aarch64 -j "$1" &&
    ctest --preset aarch64 -j "$1"
  status=$?
  echo "aarch64 leg: $(( $(date +%s) - start )) s"
  exit $status' aarch64-leg "$jobs" >"$cross_log" 2>&1 </dev/null &
cross_pid=$!
trap '[ -n "$cross_pid" ] && kill -- -"$cross_pid" 2>/dev/null; true' EXIT

stage "optimised build (build/release)"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
stage "optimised build's tests"
ctest --preset release -j "$jobs" --no-tests=error
stage_end

# The browser leg needs only build/release, so it runs while the sanitizer build does.
echo "test: the browser leg builds and runs in the background (log: build/web-tests.log)"
web_log=$PWD/build/web-tests.log
mkdir -p build
TWIRL_JOBS=2 scripts/web.sh --test >"$web_log" 2>&1 &
web_pid=$!

stage "sanitizer build (build/asan)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
stage "sanitizer build's tests"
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
stage "browser tests (waiting for the background leg)"
web_status=0
wait "$web_pid" || web_status=$?
if [ "$web_status" -ne 0 ]; then
  echo "test: browser tests failed:" >&2
  cat "$web_log" >&2
  status=1
else
  grep -E '^# (tests|pass|fail) |tests passed' "$web_log" | sed 's/^# /test: browser /' >&2
fi
[ "$status" -eq 0 ] || exit "$status"

stage "fuzzing (scripts/fuzz.sh, a minute a target)"
scripts/fuzz.sh 60

stage "aarch64 leg (waiting for the background leg)"
cross_status=0
wait "$cross_pid" || cross_status=$?
cross_pid=
if [ "$cross_status" -ne 0 ]; then
  echo "test: the aarch64 leg failed ($cross_log):" >&2
  cat "$cross_log" >&2
  exit "$cross_status"
fi
grep -E "tests passed|aarch64 leg:" "$cross_log"
stage_end
echo "test: the whole run passed in $(minutes $((SECONDS - run_start)))"
