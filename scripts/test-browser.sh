#!/usr/bin/env bash
# Tests quenlor preview in a real browser: Debian's chromium driven by playwright-core (from npm,
# tests/browser/package-lock.json). Builds nothing: it uses the program in BUILD_DIR (default
# build). Screenshots go to BUILD_DIR/browser-artifacts/. Takes well under a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
if [ ! -x "$build/quenlor" ]; then
  echo "test-browser: $build/quenlor is missing; build first (scripts/test.sh does)" >&2
  exit 1
fi
cd tests/browser
[ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund
QUENLOR_BUILD_DIR="$build" timeout 300 node --test
