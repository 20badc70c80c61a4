#!/usr/bin/env bash
# Installs what building and running need, builds the two programs, the lab, the
# converter and the test card (all that cmake --install installs), and runs pixtwirl
# on the bundled test card, in the folder it was started from (a screenshot lands there).
# Any arguments replace the picture, named as from that folder: scripts/run.sh my.bmp
#
# The picture is looked at before anything is built or started: one that is missing,
# a folder, or not a 320x200 BMP of 8 bits a pixel gets one line on standard error
# (with the converter's command for a picture of another layout) and exit code 66.
# After pixtwirl's normal end (Escape, its own code 1) this script ends with 0; any
# other code of pixtwirl's (see man pixtwirl) is passed on as it is.
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
converter="$project/build/release/tools/twirlconvert"

# The four bytes at offset as an unsigned little-endian number (two with count 2).
field() { od -An -tu"${3:-4}" -j "$2" -N "${3:-4}" -- "$1" | tr -d ' '; }

# One line on what is wrong with the picture, or nothing when it is one pixtwirl reads.
picture_problem() {
  local picture=$1
  if [ ! -e "$picture" ]; then
    echo "$picture does not exist"
  elif [ -d "$picture" ]; then
    echo "$picture is a folder, not a picture"
  elif [ ! -r "$picture" ]; then
    echo "$picture cannot be read"
  elif [ "$(od -An -c -N2 -- "$picture" | tr -d " ")" != "BM" ] || [ "$(stat -Lc %s -- "$picture")" -lt 1078 ] ||
    [ "$(field "$picture" 18)" != 320 ] || [ "$(field "$picture" 22)" != 200 ] ||
    [ "$(field "$picture" 28 2)" != 8 ] || [ "$(field "$picture" 30)" != 0 ]; then
    local name stem
    name=$(basename -- "$picture")
    stem=${name%.*}
    [ -n "$stem" ] || stem=$name
    case $name in *.bmp | *.BMP) stem="$stem-320x200" ;; esac
    local out="$stem.bmp"
    # Pasteable as it stands: every word quoted where the shell would split or expand it.
    printf '%s is not a 320x200 BMP of 8 bits a pixel; `%q %q %q` turns it into one\n' \
      "$picture" "$converter" "$picture" "$out"
  fi
}

if [ $# -eq 1 ] && [ "$1" != --help ] && [ "$1" != --version ]; then
  problem=$(picture_problem "$1")
  if [ -n "$problem" ]; then
    echo "run.sh: $problem" >&2
    exit 66
  fi
fi

"$project/scripts/setup.sh"
(
  cd "$project"
  cmake --preset release >/dev/null
  cmake --build --preset release --target pixtwirl twirlite twirlconvert testcard twirllab
)
if [ $# -eq 0 ]; then
  set -- "$project/assets/testcard.bmp"
fi
status=0
"$project/build/release/pixtwirl/pixtwirl" "$@" || status=$?
# pixtwirl ends with 1 after Escape, its normal end, as it always has.
if [ "$status" -eq 1 ]; then
  exit 0
fi
exit "$status"
