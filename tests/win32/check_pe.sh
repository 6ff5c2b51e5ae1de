#!/bin/sh
# The Windows plug-in's export table holds exactly GetFilterTable, undecorated, and its import
# table names only Windows system DLLs: KERNEL32, USER32, GDI32 and the C runtime (msvcrt or
# the UCRT). Prints both tables.
set -eu
dll=$1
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
exit $status
