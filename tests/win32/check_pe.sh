#!/bin/sh
# The Windows plug-in's export table holds exactly GetFilterTable, undecorated, and its import
# table names only Windows system DLLs: KERNEL32, USER32, GDI32 and the C runtime (msvcrt or
# the UCRT). Prints both tables. With a version (MAJOR.MINOR.PATCH) as the second argument, also
# checks the version resource: file and product version in its fixed part and in its strings.
set -eu
dll=$1
version=${2:-}
objdump=$(command -v i686-w64-mingw32-objdump || command -v objdump)
dump=$("$objdump" -p "$dll")
exports=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p')
imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "exports: $exports"
echo "imports:" $imports
status=0
if [ "$exports" != "GetFilterTable" ]; then
  echo "FAIL $dll must export GetFilterTable and nothing else"; status=1
fi
for name in $imports; do
  case $(printf '%s' "$name" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll|user32.dll|gdi32.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-crt-*.dll) ;;
    *) echo "FAIL $dll imports $name, which is not a Windows system DLL"; status=1 ;;
  esac
done
if [ -n "$version" ]; then
  major=${version%%.*}; rest=${version#*.}; minor=${rest%%.*}; patch=${rest#*.}
  # VS_FIXEDFILEINFO: signature, structure version, then file and product version as two
  # DWORDs each (major<<16|minor, patch<<16|0), little-endian.
  le16() { printf '%02x%02x' $(($1 & 255)) $(($1 >> 8)); }
  words="$(le16 "$minor")$(le16 "$major")0000$(le16 "$patch")"
  if od -An -v -tx1 "$dll" | tr -d ' \n' | grep -q "bd04effe00000100$words$words"; then
    echo "version resource: $version (file and product)"
  else
    echo "FAIL $dll has no version resource with file and product version $version"; status=1
  fi
  texts=" $(strings -el "$dll" | tr '\n' ' ')"
  for key in FileVersion ProductVersion; do
    case "$texts" in
      *" $key $version "*) ;;
      *) echo "FAIL $dll: the version resource's $key is not $version"; status=1 ;;
    esac
  done
fi
exit $status
