#!/usr/bin/env bash
# A long run of both programs without a window: a million frames each, with a key
# script that goes through every binding again and again, and the memory watched
# from outside. Not part of CI; run it by hand after changes to the loop or the
# stand-in machine.
#
#   scripts/soak.sh [frames]        (default 1000000)
#
# BUILD_DIR picks the build to soak (default build/release, built here first).
# Fails when a program does not end as it should, or when its resident memory at
# the end is more than a little above what it held early in the run.
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${1:-1000000}
every=1000             # frames between two keys
allowed_growth_kb=1024

build=${BUILD_DIR:-build/release}
if [ -z "${BUILD_DIR:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target pixtwirl twirlite
fi
card=assets/testcard.bmp
work=$(mktemp -d "${TMPDIR:-/tmp}/twirl-soak.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Every key of pixtwirl's table, and a few that must do nothing. Pairs that undo
# each other stand together, so the view stays within reach of the start.
pixtwirl_keys=(left right - = '[' ']' 1 2 3 4 N n F f M m A a X x H h S s Y y Z z
               + bksp up down f3 q tab enter space alt-x esc)
# twirlite acts on the last key in every frame, so each zoom key is followed by a
# key out of its table a few frames later; f3 and alt-x act as = and -.
twirlite_keys=(left right '-' q '=' q '[' q ']' q 1 2 3 4 5 f3 q alt-x q
               up down bksp tab enter space N y)

# "space" answers the prompt; then "@N key" every $every frames; Escape at the end.
# pixtwirl's own Escape in the list would end the run early, so it is left out
# there and only the last one counts.
script_for() {
  local -n keys=$1
  local out="space" n=${#keys[@]} i=1 at key
  while at=$((i * every)); [ "$at" -lt "$frames" ]; do
    key=${keys[$(((i - 1) % n))]}
    if [ "$key" != esc ]; then
      out+=" @$at $key"
      # A zoom key held by twirlite: stop it after five frames.
      if [ "$1" = twirlite_keys ] && [[ "$key" == [-=\[\]] || "$key" == f3 || "$key" == alt-x ]]; then
        out+=" @$((at + 5)) q"
      fi
    fi
    i=$((i + 1))
  done
  printf '%s @%d esc' "$out" "$frames"
}

# Runs one program; prints its figures. Memory is read from /proc while it runs:
# the resident size a few seconds in, at the end, and the high-water mark.
soak() {
  local name=$1 exe=$2 expected_code=$3 keys
  keys=$(script_for "${name}_keys")
  local captures="$work/$name"
  mkdir -p "$captures"
  local started ended
  started=$(date +%s.%N)
  TWIRL_VIDEO=none TWIRL_KEYS="$keys" TWIRL_CAPTURE="$captures" TWIRL_CAPTURE_EVERY=$frames \
    "$exe" "$card" </dev/null >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$! rss_start="" rss_end="" hwm="" sample=0
  while [ -r "/proc/$pid/status" ]; do
    local rss now_hwm
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    now_hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$rss" ]; then
      sample=$((sample + 1))
      [ "$sample" -eq 6 ] && rss_start=$rss  # three seconds in: the window is open
      rss_end=$rss
      hwm=$now_hwm
    fi
    sleep 0.5
  done
  local code=0
  wait "$pid" || code=$?
  ended=$(date +%s.%N)
  [ -z "$rss_start" ] && rss_start=$rss_end
  local last
  last=$(ls "$captures" | sort | tail -n 1)
  local shown=${last#frame-}
  shown=$((10#${shown%.bmp}))
  local seconds
  seconds=$(awk -v a="$started" -v b="$ended" 'BEGIN {printf "%.1f", b - a}')
  printf '%-9s exit %d  frames %d  %s s  %.0f frames/s  RSS %s kB early, %s kB at the end, peak %s kB\n' \
    "$name" "$code" "$shown" "$seconds" "$(awk -v f="$shown" -v s="$seconds" 'BEGIN {print f / s}')" \
    "$rss_start" "$rss_end" "$hwm"
  local ok=1
  if [ "$code" -ne "$expected_code" ]; then
    echo "$name: exit code $code, expected $expected_code" >&2
    tail -n 5 "$work/$name.err" >&2
    ok=0
  fi
  if [ "$shown" -lt "$frames" ]; then
    echo "$name: only $shown frames" >&2
    ok=0
  fi
  if [ -n "$rss_end" ] && [ $((rss_end - rss_start)) -gt $allowed_growth_kb ]; then
    echo "$name: resident memory grew by $((rss_end - rss_start)) kB" >&2
    ok=0
  fi
  [ "$ok" -eq 1 ]
}

status=0
soak pixtwirl "$build/pixtwirl/pixtwirl" 1 || status=1
if [ -x "$build/twirlite/twirlite" ]; then
  soak twirlite "$build/twirlite/twirlite" 0 || status=1
else
  echo "twirlite: not built in $build; skipped" >&2
fi
exit $status
