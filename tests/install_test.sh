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
         share/doc/pixtwirl/LICENSE share/doc/pixtwirl/README.md \
         bin/twirllab include/twirl/engine.h share/pixtwirl/example_engine.cpp share/man/man1/twirllab.1; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
cmp "$source/assets/testcard.bmp" "$prefix/share/pixtwirl/testcard.bmp"
TWIRL_VIDEO=none "$prefix/bin/pixtwirl" --version </dev/null | grep -q '^PIXTWIRL'
# Installed, the programs name the test card under their own prefix, wherever it is.
for program in pixtwirl twirlite; do
  TWIRL_VIDEO=none "$prefix/bin/$program" --version </dev/null |
    grep -qxF "More in README.md and man $program; try it on the test card, $prefix/share/pixtwirl/testcard.bmp." ||
    { echo "$program --version does not name $prefix/share/pixtwirl/testcard.bmp" >&2; exit 1; }
done
# A picture of another layout in a folder of its own: the hint is a command that
# works pasted in the current folder, and writes there.
if command -v python3 >/dev/null 2>&1; then
  mkdir "$prefix/pictures" "$prefix/here"
  python3 -c '
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + bytes((x * 8 + y) & 255 for x in range(32)) for y in range(24))
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 24, 8, 0, 0, 0, 0)) +
                        chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))' >"$prefix/pictures/photo.png"
  line=$(cd "$prefix/here" && TWIRL_VIDEO=none TWIRL_KEYS="space esc" "$prefix/bin/pixtwirl" "$prefix/pictures/photo.png" 2>&1 >/dev/null </dev/null) ||
    [ $? -eq 1 ]  # the normal end
  command=$(printf '%s\n' "$line" | sed -n 's/.*`\(.*\)` turns it into one$/\1/p')
  [ "$command" = "$prefix/bin/twirlconvert $prefix/pictures/photo.png photo.bmp" ] ||
    { echo "the hint is not the installed converter's command: $line" >&2; exit 1; }
  (cd "$prefix/here" && eval "$command" >/dev/null) && [ "$(wc -c <"$prefix/here/photo.bmp")" -eq 65078 ] ||
    { echo "the hint's command did not write photo.bmp in the current folder" >&2; exit 1; }
else
  echo "python3 is not installed; the converter hint was not tried"
fi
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
