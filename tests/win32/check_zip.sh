#!/bin/sh
# The release zip for AviUtl users: exactly quenlor.auf, README-ja.txt, README-en.txt and
# LICENSE; the DLL byte for byte the one given (the one the Windows tests ran); the texts as
# Windows Notepad reads them: valid UTF-8, CRLF line ends only, the readmes with a byte-order
# mark and the version.
#   check_zip.sh ZIP DLL VERSION
set -eu
zip=$(realpath "$1") dll=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL $zip: $*"; status=1; }

(cd "$work" && cmake -E tar xf "$zip")
names=$(cd "$work" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
[ "$names" = "LICENSE README-en.txt README-ja.txt quenlor.auf " ] || fail "holds $names"
cmp -s "$work/quenlor.auf" "$dll" || fail "its quenlor.auf is not byte for byte $dll"
for text in README-ja.txt README-en.txt LICENSE; do
  f=$work/$text
  [ -f "$f" ] || continue
  iconv -f UTF-8 -t UTF-8 "$f" >/dev/null 2>&1 || fail "$text is not valid UTF-8"
  # Every line feed follows a carriage return, and the text ends with a line end.
  lf=$(tr -cd '\n' <"$f" | wc -c)
  crlf=$(od -An -v -tx1 "$f" | tr -d ' \n' | grep -o '0d0a' | wc -l)
  [ "$lf" -gt 0 ] && [ "$lf" -eq "$crlf" ] || fail "$text has line ends other than CRLF"
  [ "$(tail -c 2 "$f" | od -An -tx1 | tr -d ' \n')" = 0d0a ] || fail "$text does not end with a line end"
  bom=$(head -c 3 "$f" | od -An -tx1 | tr -d ' \n')
  case $text in
    README-*)
      [ "$bom" = efbbbf ] || fail "$text has no UTF-8 byte-order mark"
      grep -q "Quenlor $version " "$f" || fail "$text does not name version $version" ;;
    *) [ "$bom" != efbbbf ] || fail "$text has a byte-order mark" ;;
  esac
done
[ $status -ne 0 ] || echo "$zip: $names(DLL as tested, texts for Notepad)"
exit $status
