#!/usr/bin/env bash
# The browser version: builds both programs as WebAssembly with their page into
# build/web/site, then serves that folder on 127.0.0.1 for a browser on this machine.
#   scripts/web.sh           build, then serve (port 8000, or TWIRL_WEB_PORT)
#   scripts/web.sh --build   build only
#   scripts/web.sh --test    build, then run the arithmetic tests under Node.js and the
#                            browser tests (these need build/release; npm ci)
# The folder is plain static files: any web server can serve it as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh web

# Debian's emscripten finds its JavaScript parser among Debian's node modules. Its
# cmake wrapper would run Node.js with a flag today's Node.js refuses: it is named here.
# With --test the frames' arithmetic tests are built too (GoogleTest from its sources).
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
jobs=${TWIRL_JOBS:-$(nproc)}
tests=()
[ "${1:-}" = --test ] && tests=(-DTWIRL_GTEST_SOURCE_DIR=/usr/src/googletest)
emcmake cmake -S . -B build/web -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" "${tests[@]}" >/dev/null
cmake --build build/web -j "$jobs"

case "${1:-}" in
  --build) exit 0 ;;
  --test)
    # The engines, filters and the digest table as WebAssembly under Node.js, then the
    # page in headless Chromium against the native programs.
    ctest --test-dir build/web -j "$jobs" --output-on-failure --no-tests=error
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
    exec node --test --test-concurrency=2 web/tests/
    ;;
esac

port=${TWIRL_WEB_PORT:-8000}
echo "web: serving build/web/site at http://127.0.0.1:${port}/ (Ctrl+C to stop)"
exec python3 scripts/serve.py "$port" build/web/site
