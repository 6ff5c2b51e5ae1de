#!/bin/sh
# The Windows plug-in's own code does its floating point in SSE registers: no x87 arithmetic
# in any of its object files. The only x87 instructions allowed are the loads and stores that
# move a float or double result out of st(0), where the 32-bit calling convention returns it
# (exact for both). Usage: check_no_x87.sh PLUGIN_BUILD_DIR
set -eu
objdump=$(command -v i686-w64-mingw32-objdump || command -v objdump)
found=$(find "$1" -name '*.obj' | sort | while read -r obj; do
  "$objdump" -d --no-show-raw-insn "$obj" |
    awk -v obj="$obj" '$1 ~ /^[0-9a-f]+:$/ && $2 ~ /^f[a-z0-9]*$/ && $2 !~ /^f(ld|st|stp)[sl]?$/ { print obj ": " $0 }'
done)
if [ -n "$found" ]; then
  echo "FAIL x87 instructions in the plug-in's code:"; echo "$found" | head -20; exit 1
fi
echo "no x87 arithmetic in $(find "$1" -name '*.obj' | wc -l) object files"
