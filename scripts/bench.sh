#!/usr/bin/env bash
# Builds and runs every measurement, each writing its figures as tab-separated files into one
# folder (build/bench/results, or TWIRL_BENCH_OUT), then bench/report.py lays out all of
# bench/results.md from them. The steps, in order:
#   1. the build;
#   2. the benchmark (engines, filters, copy, loaders, loop passes, peer libraries);
#   3. the accuracy report;
#   4. the engines' speed targets, and every engine at each level of instructions the
#      processor has;
#   5. the filters against their plain forms, with the loop passes that run them;
#   6. the figures of the ladder's charts;
#   7. the loops' frame rate as a person would see it: pixtwirl with a real window under
#      Xvfb, twirlite with its readout on a terminal, each beside the headless figure;
#   8. each engine in headless Chromium (the browser build) beside the native loop, and
#      the frame library as WebAssembly with and without SIMD;
#   9. the tables (report.py), the table of targets printed at the end, and the ladder as
#      pictures beside them (bench/ladder_*.png, for bench/README.md).
# Options: --quick (fewer repetitions, for a look rather than a record); --browser (only
# step 8, its section replaced in bench/results.md); anything else is passed to CMake, e.g.
#   scripts/bench.sh -DTWIRL_EXAMPLE_ENGINE=ON
# TWIRL_BENCH_CPU picks the core the measurements are pinned to (default: the last one).
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions=9 target_rounds=15 display_rounds=5
browser_only=0
cmake_args=()
for arg in "$@"; do
  case "$arg" in
    --quick) repetitions=3 target_rounds=5 display_rounds=1 ;;
    --browser) browser_only=1 ;;
    *) cmake_args+=("$arg") ;;
  esac
done

# The worked example engine joins the tables only when asked for on this run, whatever an
# earlier run left in the build folder's cache.
if ! printf '%s\n' "${cmake_args[@]}" | grep -q -- '-DTWIRL_EXAMPLE_ENGINE='; then
  cmake_args+=(-DTWIRL_EXAMPLE_ENGINE=OFF)
fi
command="scripts/bench.sh$([ "$repetitions" -ne 9 ] && printf ' --quick')$(printf ' %s' "${cmake_args[@]}" | sed 's/ -DTWIRL_EXAMPLE_ENGINE=OFF//')"

build=build/bench
out=${TWIRL_BENCH_OUT:-$build/results}
cpu=${TWIRL_BENCH_CPU:-$(( $(nproc) - 1 ))}
pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c "$cpu"); fi
step() { echo "bench: $*" >&2; }
python=/usr/bin/python3

step "build"
scripts/setup.sh bench web
cmake --preset bench "${cmake_args[@]}" >/dev/null
cmake --build --preset bench -j "${TWIRL_JOBS:-$(nproc)}"
mkdir -p "$out"

if [ "$browser_only" -eq 1 ]; then
  "$python" bench/loop_rates.py browser "$build" "$cpu" "$display_rounds" "$out"
  "$python" bench/report.py browser bench/results.md "$out"
  step "browser section written to bench/results.md"
  exit 0
fi

rm -rf "$out" && mkdir -p "$out"
printf 'setting\tvalue\ncommand\t%s\nrepetitions\t%s\ncpu\t%s\ntarget_rounds\t%s\ndisplay_rounds\t%s\n' \
  "$command" "$repetitions" "$cpu" "$target_rounds" "$display_rounds" >"$out/run.tsv"

step "benchmark (${repetitions} repetitions, interleaved, on CPU ${cpu})"
"${pin[@]}" "$build/bench/twirl_bench" --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.1 --benchmark_color=false --out="$out" >"$out/bench.log"

step "accuracy report"
"${pin[@]}" "$build/bench/accuracy_report" --out="$out" >/dev/null

step "engine targets"
"${pin[@]}" "$build/bench/engine_targets" --rounds="$target_rounds" --out="$out/engine_targets.tsv" >/dev/null
step "every engine at each level of instructions"
"${pin[@]}" "$build/bench/engine_levels" --rounds="$target_rounds" --out="$out/levels.tsv" >/dev/null

step "filters against their plain forms"
"${pin[@]}" "$build/bench/filter_targets" --out="$out" >/dev/null

step "figures for the ladder's charts"
mkdir -p "$out/ladder"
"${pin[@]}" "$build/bench/ladder_data" --dir="$out/ladder"

"$python" bench/loop_rates.py display "$build" "$cpu" "$display_rounds" "$out"
"$python" bench/loop_rates.py browser "$build" "$cpu" "$display_rounds" "$out"

"$python" bench/report.py results "$out" >bench/results.md
step "tables written to bench/results.md"
echo >&2
"$python" bench/report.py targets "$out"
"$python" bench/ladder_charts.py bench/results.md "$out/ladder" bench
step "charts written to bench/ladder_speed_accuracy.png, bench/ladder_turn.png, bench/ladder_differences.png"
