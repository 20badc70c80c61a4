#!/usr/bin/env bash
# Builds and runs every measurement and writes the tables to bench/results.md:
#   1. the benchmark (engines, filters, copy, loaders, loop passes, peer libraries),
#   2. the accuracy report,
#   3. the engines' speed targets, and every engine at each level of instructions the
#      processor has,
#   4. the filters against their plain forms, with the loop passes that run them,
#   5. the figures of the ladder's charts,
#   6. the loops' frame rate as a person would see it: pixtwirl with a real window under
#      Xvfb, twirlite with its readout on a terminal, each beside the headless figure;
#   7. the ladder as pictures beside the tables (bench/ladder_*.png, for bench/README.md);
#   8. each engine in headless Chromium (the browser build) beside the native loop, and
#      the frame library as WebAssembly with and without SIMD.
# The targets of 3 and 4 are gathered in one table, each with its measured figure and
# whether it is met, printed at the end and written into the results.
# Options: --quick (fewer repetitions, for a look rather than a record); --browser (only
# step 8, its table replaced in bench/results.md); anything else is passed to CMake, e.g.
#   scripts/bench.sh -DTWIRL_EXAMPLE_ENGINE=ON
# TWIRL_BENCH_CPU picks the core the measurements are pinned to (default: the last one).
# The script runs things in order; bench/report.py does the arithmetic and writes the tables.
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions=9
display_rounds=5
browser_only=0
cmake_args=()
for arg in "$@"; do
  case "$arg" in
    --quick) repetitions=3; display_rounds=1 ;;
    --browser) browser_only=1 ;;
    *) cmake_args+=("$arg") ;;
  esac
done

# The worked example engine joins the tables only when asked for on this run, whatever an
# earlier run left in the build folder's cache.
if ! printf '%s\n' "${cmake_args[@]}" | grep -q -- '-DTWIRL_EXAMPLE_ENGINE='; then
  cmake_args+=(-DTWIRL_EXAMPLE_ENGINE=OFF)
fi

scripts/setup.sh bench web
cmake --preset bench "${cmake_args[@]}" >/dev/null
cmake --build --preset bench -j "${TWIRL_JOBS:-$(nproc)}"

build=build/bench
cpu=${TWIRL_BENCH_CPU:-$(( $(nproc) - 1 ))}
pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c "$cpu"); fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
report() { /usr/bin/python3 bench/report.py "$@"; }

if [ "$browser_only" -eq 0 ]; then
  echo "bench: benchmark (${repetitions} repetitions, interleaved, on CPU ${cpu})" >&2
  "${pin[@]}" "$build/bench/twirl_bench" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.1 --benchmark_color=false --tables="$work/bench.md" >"$work/bench.log"

  echo "bench: accuracy report" >&2
  "${pin[@]}" "$build/bench/accuracy_report" --out="$work/accuracy.md" >/dev/null

# --- engine targets ---------------------------------------------------------------------
# The per-pixel engines at key Z's quarter turn against the start-up view, and the stepping
# engines' slowest of the accuracy report's views against their fastest, on the same pinned
# CPU; the rows join the table of targets.
target_rounds=15
[ "$repetitions" -ne 9 ] && target_rounds=5
engine_targets() {
  echo "bench: engine targets" >&2
  "${pin[@]}" "$build/bench/engine_targets" --rounds="$target_rounds" --rows="$work/engine_targets.rows" >/dev/null
}
engine_targets
echo "bench: every engine at each level of instructions" >&2
"${pin[@]}" "$build/bench/engine_levels" --rounds="$target_rounds" --out="$work/levels.md" >/dev/null
# --- end of engine targets --------------------------------------------------------------

echo "bench: filters against their plain forms" >&2
"${pin[@]}" "$build/bench/filter_targets" --out="$work/filters.md" --rows="$work/filter_targets.rows" >/dev/null

targets="$work/targets.md"
report targets "$cpu" "$target_rounds" "$work/engine_targets.rows" "$work/filter_targets.rows" >"$targets"

echo "bench: figures for the ladder's charts" >&2
mkdir -p "$work/ladder"
"${pin[@]}" "$build/bench/ladder_data" --dir="$work/ladder"
fi

# Frames per second of a program's loop once it runs steadily: every 4,000th frame it copies
# to the screen is captured, and the capture files' times give the rate between the second
# and the last but one of them (start-up and shutdown stay out), or from the first one at
# least loop_skip_ms into the run where that is set. A run lasts 3 s.
loop_fps() {  # program keys video [wrapper...]
  local program=$1 keys=$2 video=$3
  shift 3
  local dir="$work/capture"
  rm -rf "$dir" && mkdir -p "$dir"
  # Unpaced: with a window or a terminal the machine would otherwise keep the 486's pace.
  TWIRL_PACE=off TWIRL_VIDEO="$video" TWIRL_KEYS="$keys @3000ms esc" TWIRL_CAPTURE="$dir" TWIRL_CAPTURE_EVERY=4000 \
    "$@" "${pin[@]}" "$program" assets/testcard.bmp </dev/null >/dev/null 2>"$work/stderr" || true
  if grep -q "cannot be opened" "$work/stderr"; then echo "-"; return; fi
  report loop-fps "$dir" "${loop_skip_ms:-0}"
}

# The browser build's loop in headless Chromium against the same program natively and
# headless: the page notes each frame it shows, and its rate is taken as loop_fps takes
# the native one (3 s a run, the median of the rounds). On both sides the first second of
# each run is left out, and so is the end: in the browser that second is the module's
# start-up, compiled once quickly and then again for speed (web/measure_fps.mjs), which
# the native program did before it was run. The native rate hardly moves for it.
browser_table() {  # out-file
  local out=$1 rounds=$display_rounds loop_skip_ms=1000
  [ "$rounds" -ge 3 ] || rounds=3
  if ! command -v emcmake >/dev/null 2>&1 || ! scripts/web.sh --build >"$work/web.log" 2>&1 ||
     ! (cd web && npm ci --no-audit --no-fund --loglevel=error) >>"$work/web.log" 2>&1; then
    report browser-missing >"$out"
    return
  fi
  local cases=("pixtwirl space n|N FastRotateScale" "pixtwirl space f|F RotateScale" "pixtwirl space m|M MathematicalRotateScale"
               "pixtwirl space a|A PipelinedFixedRotateScale" "pixtwirl space x|X PipelinedFloatingRotateScale"
               "twirlite space|twirlite FixedRotateScale")
  local keys=() c
  for c in "${cases[@]}"; do keys+=("${c%%|*}"); done
  echo "bench: each engine in headless Chromium, ${rounds} rounds" >&2
  # The browser, its server and node all on the benchmark's core, as the native loop is.
  mapfile -t web < <("${pin[@]}" node web/measure_fps.mjs build/web/site "$rounds" "${keys[@]}")
  local i program r rows="$work/browser.rows"
  : >"$rows"
  # Natively at the level the processor has and at AVX2, the width of WebAssembly's vectors'
  # nearest native peer, in turns.
  for i in "${!cases[@]}"; do
    read -r program c <<<"${keys[$i]}"
    local rates=() avx2=()
    for r in $(seq "$rounds"); do
      rates+=("$(loop_fps "$build/$program/$program" "$c" none)")
      avx2+=("$(loop_fps "$build/$program/$program" "$c" none env TWIRL_SIMD=avx2)")
    done
    printf '%s\t%s\t%s\t%s\n' "${cases[$i]#*|}" "$(report median "${rates[@]}")" "$(report median "${avx2[@]}")" \
      "${web[$i]:--}" >>"$rows"
  done
  report browser-table "$cpu" "$rounds" "$(chromium --version 2>/dev/null | awk '{ print $2 }')" "$rows" >"$out"
  simd_table >>"$out"
}

# The engines and filters as WebAssembly with and without SIMD (web/frame_forms_bench.cpp),
# three runs of each in turns under Node.js on the benchmark's core; the fastest of each.
simd_table() {
  local ok=1
  # emcc finds its JavaScript parser among Debian's node modules only through NODE_PATH,
  # as scripts/web.sh says; this build runs outside it.
  local -x NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
  { cmake -DTWIRL_BUILD_BENCH=ON build/web >/dev/null &&
    cmake --build build/web -j "${TWIRL_JOBS:-$(nproc)}" --target frame_forms_simd frame_forms_scalar; } \
    >>"$work/web.log" 2>&1 || ok=0
  if [ "$ok" -eq 0 ]; then report simd-table "$cpu" - -; return; fi
  local r form
  for r in 1 2 3; do
    for form in scalar simd; do
      "${pin[@]}" node "build/web/web/frame_forms_${form}.js" | sed "s/^/${form} /" >>"$work/forms.txt"
    done
  done
  report simd-table "$cpu" "$(node --version)" "$work/forms.txt"
}

if [ "$browser_only" -eq 1 ]; then
  browser_table "$work/browser.md"
  out=bench/results.md
  # The section is replaced where it stands, or added at the end.
  report replace-section "$out" "$work/browser.md"
  echo "bench: browser table written to $out" >&2
  exit 0
fi

# Headless and drawn in turns, display_rounds of each, and the median of each.
compare() {  # label program keys drawn-video [wrapper...]
  local label=$1 program=$2 keys=$3 video=$4
  shift 4
  local headless=() drawn=()
  for _ in $(seq "$display_rounds"); do
    headless+=("$(loop_fps "$program" "$keys" none)")
    drawn+=("$(loop_fps "$program" "$keys" "$video" "$@")")
  done
  if printf '%s\n' "${headless[@]}" "${drawn[@]}" | grep -qx -- -; then row "$label" "-" "-"; return; fi
  row "$label" "$(report median "${headless[@]}")" "$(report median "${drawn[@]}")"
}

# twirlite's readout on a terminal: script(1) gives it one, whose output goes nowhere.
on_terminal() { script -qfec "$(printf '%q ' "$@")" /dev/null; }

display_rows="$work/display.rows"
: >"$display_rows"
row() { printf '%s\t%s\t%s\n' "$@" >>"$display_rows"; }  # label headless drawn [note]

pixtwirl="$build/pixtwirl/pixtwirl"
if command -v xvfb-run >/dev/null 2>&1; then
  for case in "N 1 FastRotateScale, none" "N 2 FastRotateScale, bilinear" "A 3 PipelinedFixedRotateScale, trilinear" \
              "M 1 MathematicalRotateScale, none"; do
    read -r key filter label <<<"$case"
    echo "bench: pixtwirl $label, headless and under Xvfb" >&2
    compare "pixtwirl $label (SDL window under Xvfb)" "$pixtwirl" "space $key $filter" sdl \
      xvfb-run -a -s "-screen 0 1280x1024x24"
  done
else
  row "pixtwirl under Xvfb" - - "xvfb-run missing"
fi

twirlite="$build/twirlite/twirlite"
if [ -x "$twirlite" ] && command -v script >/dev/null 2>&1; then
  for case in "1 none" "2 bilinear"; do
    read -r filter label <<<"$case"
    echo "bench: twirlite $label, readout to a file and on a terminal" >&2
    compare "twirlite FixedRotateScale, $label (readout on a terminal)" "$twirlite" "space $filter" none on_terminal
  done
else
  row "twirlite on a terminal" - - "not built or script(1) missing"
fi
display_table="$work/display.md"
report display-table "$cpu" "$display_rounds" "$display_rows" >"$display_table"

browser_table "$work/browser.md"

out=bench/results.md
command="scripts/bench.sh$([ "$repetitions" -ne 9 ] && printf ' --quick')$(printf ' %s' "${cmake_args[@]}" | sed 's/ -DTWIRL_EXAMPLE_ENGINE=OFF//')"
report results "$command" "$repetitions" "$work/bench.md" "$targets" "$work/levels.md" "$display_table" "$work/browser.md" \
  "$work/accuracy.md" "$work/filters.md" >"$out"
echo "bench: tables written to $out" >&2
echo >&2
cat "$targets"

/usr/bin/python3 bench/ladder_charts.py "$out" "$work/ladder" bench
echo "bench: charts written to bench/ladder_speed_accuracy.png, bench/ladder_turn.png, bench/ladder_differences.png" >&2
