#!/usr/bin/env bash
# Installs the Debian packages that building and running the programs need, and with
#   scripts/setup.sh test     those of the optimised build's tests as well,
#   scripts/setup.sh full     those of the rest of the full test run (fuzzing, aarch64),
#   scripts/setup.sh bench    those of the benchmarks as well,
#   scripts/setup.sh web      those of the browser build and its tests as well,
#   scripts/setup.sh terminals  the terminals that draw pixels (kitty, xterm), for trying by hand.
# The lists are in scripts/packages.sh. Packages already present are skipped; apt-get
# runs only when something is missing. Works as root, or as a normal user through sudo.
set -euo pipefail
source "$(dirname "$0")/packages.sh"

packages=("${build_packages[@]}")
for extra in "$@"; do
  case "$extra" in
    test) packages+=("${test_packages[@]}") ;;
    full) packages+=("${full_test_packages[@]}") ;;
    bench) packages+=("${bench_packages[@]}") ;;
    web) packages+=("${web_packages[@]}") ;;
    terminals) packages+=("${terminal_packages[@]}") ;;
    *) echo "setup: unknown list '$extra' (test, full, bench, web or terminals)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The browser tests' npm: Debian's, unless the Node.js installed brings its own.
if [[ " ${packages[*]} " == *" nodejs "* ]] && ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

# apt's own lines are shown: a first full set-up downloads about a gigabyte, and its
# progress is the only sign that it is getting on.
echo "setup: installing ${#missing[@]} packages: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends -o Dpkg::Use-Pty=0 "${missing[@]}"
echo "setup: installed" >&2
