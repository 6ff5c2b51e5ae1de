#!/bin/sh
# The plug-in file must export GetFilterTable and nothing else.
set -eu
symbols=$(nm -D --defined-only "$1" | awk '{print $3}')
if [ "$symbols" != "GetFilterTable" ]; then
  echo "unexpected exports of $1:"; echo "$symbols"; exit 1
fi
