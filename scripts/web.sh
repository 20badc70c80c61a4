#!/usr/bin/env bash
# The browser version: builds both programs as WebAssembly with their page into
# build/web/site, then serves that folder on 127.0.0.1 for a browser on this machine.
#   scripts/web.sh           build, then serve (port 8000, or TWIRL_WEB_PORT)
#   scripts/web.sh --build   build only
#   scripts/web.sh --test    build, then run the browser tests (needs build/release, npm ci)
# The folder is plain static files: any web server can serve it as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh web

# Debian's emscripten finds its JavaScript parser among Debian's node modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S . -B build/web -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/web -j "${TWIRL_JOBS:-$(nproc)}"

case "${1:-}" in
  --build) exit 0 ;;
  --test)
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
    exec node --test --test-concurrency=2 web/tests/
    ;;
esac

port=${TWIRL_WEB_PORT:-8000}
echo "web: serving build/web/site at http://127.0.0.1:${port}/ (Ctrl+C to stop)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web/site
