#!/usr/bin/env bash
# Installs what is missing, builds, and runs pixtwirl on the bundled test card.
# Any arguments replace the picture: scripts/run.sh my.bmp
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/pixtwirl/pixtwirl "${@:-assets/testcard.bmp}"
