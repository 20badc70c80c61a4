#!/usr/bin/env bash
# Makes docs/spin.gif, the moving picture at the top of the README: one turn of the
# bundled test card recorded by pixtwirl's own clip capture, as the window shows it
# (square pixels in a 4:3 frame, here at 320x240), at the 486's pace so the counter
# in the corner reads as it does in the window. Every sixth frame of the turn is
# kept, which keeps the file to a few hundred KB.
#   scripts/readme_clip.sh [output.gif]
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$project/docs/spin.gif}")
(
  cd "$project"
  cmake --preset release >/dev/null
  cmake --build --preset release --target pixtwirl >/dev/null
)
work=$(mktemp -d "${TMPDIR:-/tmp}/twirl-readme-clip.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
TWIRL_VIDEO=none TWIRL_PACE=486 TWIRL_KEYS="space @256 esc" TWIRL_CAPTURE="$work/spin.gif" \
  TWIRL_CAPTURE_SCALE=1 TWIRL_CAPTURE_EVERY=6 TWIRL_CAPTURE_FPS=15 \
  "$project/build/release/pixtwirl/pixtwirl" "$project/assets/testcard.bmp" >/dev/null </dev/null || status=$?
# 1 is pixtwirl's normal end, by Escape.
if [ "$status" -ne 1 ]; then
  echo "readme_clip: pixtwirl ended with $status" >&2
  exit 1
fi
mv "$work/spin.gif" "$out"
echo "readme_clip: $out, $(stat -c %s "$out") bytes"
