#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer over all of the code) in build/fuzz, writes the seed
# corpus with our own tool, and runs every target for a bounded time, side by
# side. Any crash, sanitizer report, time-out or leak fails the run.
#
#   scripts/fuzz.sh [seconds per target]     (default 60)
#
# Skipped, with a message and success, where clang or its libFuzzer runtime is
# missing: scripts/setup.sh full installs both.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build/fuzz

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found; fuzzing skipped (scripts/setup.sh full installs it)" >&2
  exit 0
fi
probe=$(mktemp -d "${TMPDIR:-/tmp}/twirl-fuzz-probe.XXXXXX")
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>"$probe/log"; then
  echo "fuzz: clang cannot link libFuzzer with the sanitizers (libclang-rt missing?); fuzzing skipped" >&2
  sed 's/^/fuzz:   /' "$probe/log" | head -n 5 >&2
  exit 0
fi

CXX=clang++ cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTWIRL_SANITIZE=ON -DTWIRL_BUILD_FUZZ=ON -DTWIRL_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" --target fuzz/all

seeds=$build/seeds
rm -rf "$seeds"
"$build/fuzz/make_fuzz_seeds" "$seeds"

# target, seed folder, longest input: a picture a little past its 65,078 bytes.
runs=(
  "fuzz_load_test_image pictures 66100"
  "fuzz_load_bitmap pictures 66100"
  "fuzz_key_script key_scripts 4096"
  "fuzz_picture_fit picture_headers 66100"
)

mkdir -p "$build/logs" "$build/artifacts"
pids=()
names=()
for run in "${runs[@]}"; do
  read -r name seed_dir max_len <<<"$run"
  exe=$build/fuzz/$name
  if [ ! -x "$exe" ]; then
    echo "fuzz: $name not built (its library is missing); skipped" >&2
    continue
  fi
  # New inputs go to a corpus of the build's own, kept between runs; the seeds
  # are read only.
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$exe" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
      "$corpus" "$seeds/$seed_dir" </dev/null >"$build/logs/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done

echo "fuzz: ${#pids[@]} targets running side by side for ${seconds} s (logs: $build/logs)"
status=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    runs_done=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$name.log")
    echo "fuzz: $name: no fault in ${runs_done:-?} runs of ${seconds} s"
  else
    echo "fuzz: $name FAILED; its log, $build/logs/$name.log, ends:" >&2
    tail -n 40 "$build/logs/$name.log" >&2
    status=1
  fi
done
exit $status
