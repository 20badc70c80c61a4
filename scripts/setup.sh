#!/usr/bin/env bash
# Installs the Debian packages that building and running the programs need, and with
#   scripts/setup.sh test     those of the test suite as well,
#   scripts/setup.sh bench    those of the benchmarks as well.
# The lists are in scripts/packages.sh. Packages already present are skipped; apt-get
# runs only when something is missing. Works as root, or as a normal user through sudo.
set -euo pipefail
source "$(dirname "$0")/packages.sh"

packages=("${build_packages[@]}")
for extra in "$@"; do
  case "$extra" in
    test) packages+=("${test_packages[@]}") ;;
    bench) packages+=("${bench_packages[@]}") ;;
    *) echo "setup: unknown list '$extra' (test or bench)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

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

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
