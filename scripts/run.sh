#!/usr/bin/env bash
# Installs what building and running need, builds the two programs, the lab, the
# converter and the test card (all that cmake --install installs), and runs pixtwirl
# on the bundled test card, in the folder it was started from (a screenshot lands there).
# Any arguments replace the picture, named as from that folder: scripts/run.sh my.bmp
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
"$project/scripts/setup.sh"
(
  cd "$project"
  cmake --preset release >/dev/null
  cmake --build --preset release --target pixtwirl twirlite twirlconvert testcard twirllab
)
if [ $# -eq 0 ]; then
  set -- "$project/assets/testcard.bmp"
fi
exec "$project/build/release/pixtwirl/pixtwirl" "$@"
