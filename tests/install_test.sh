#!/bin/sh
# cmake --install puts the programs, the converter, the test card and the pages where
# a user looks for them, and every page reads without a warning.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/twirl-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/pixtwirl bin/twirlite bin/twirlconvert share/pixtwirl/testcard.bmp \
         share/man/man1/pixtwirl.1 share/man/man1/twirlite.1 share/man/man1/twirlconvert.1 \
         bin/twirllab include/twirl/engine.h share/pixtwirl/example_engine.cpp share/man/man1/twirllab.1; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
cmp "$source/assets/testcard.bmp" "$prefix/share/pixtwirl/testcard.bmp"
TWIRL_VIDEO=none "$prefix/bin/pixtwirl" --version </dev/null | grep -q '^PIXTWIRL'
# The installed lab compiles the installed example against the installed header.
if command -v "${CXX:-c++}" >/dev/null 2>&1; then
  rows=$(cd "$prefix" && TWIRL_VIDEO=none bin/twirllab --report --engine share/pixtwirl/example_engine.cpp --tsv \
           2>/dev/null </dev/null | grep -c '^DoubleRotateScale	')
  [ "$rows" = 216 ] || { echo "the installed lab reported $rows views of the installed example" >&2; exit 1; }
fi
if command -v man >/dev/null 2>&1; then
  for page in pixtwirl twirlite twirlconvert twirllab; do
    warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$page.1: $warnings" >&2; exit 1; }
    MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1" 2>/dev/null | grep -q 'EXIT STATUS' ||
      { echo "$page.1 does not render" >&2; exit 1; }
  done
else
  echo "man is not installed; the pages were not rendered"
fi
