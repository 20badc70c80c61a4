#!/bin/sh
# scripts/run.sh looks at the picture before it builds or starts anything: a missing
# one, a folder and a picture of another layout each get one line and exit 66, the
# last with the converter's command as the shell takes it pasted.
#   run_script_test.sh SOURCE_DIR
set -eu
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/twirl-run-script.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir folder
head -c 70000 /dev/zero > 'my photo.bmp'
expect() {
  picture=$1 line=$2
  status=0
  "$source/scripts/run.sh" "$picture" >out 2>err </dev/null || status=$?
  [ "$status" -eq 66 ] || { echo "run.sh $picture: exit $status, not 66" >&2; exit 1; }
  [ ! -s out ] || { echo "run.sh $picture wrote to standard output:" >&2; cat out >&2; exit 1; }
  [ "$(cat err)" = "run.sh: $line" ] || { echo "run.sh $picture said:" >&2; cat err >&2; exit 1; }
}
expect nosuch.bmp "nosuch.bmp does not exist"
expect folder "folder is a folder, not a picture"
converter="$source/build/release/tools/twirlconvert"
expect 'my photo.bmp' "my photo.bmp is not a 320x200 BMP of 8 bits a pixel; \`$converter my\\ photo.bmp my\\ photo-320x200.bmp\` turns it into one"
