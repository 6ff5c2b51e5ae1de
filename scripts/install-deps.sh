#!/usr/bin/env bash
# Installs the Debian packages Quenlor builds and tests with; as root directly, otherwise via sudo.
# help2man writes the man page at build time; lintian checks the Debian package.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# The Windows plug-in's test runs 32-bit Windows programs under wine, which needs i386 packages;
# the architecture is added before the package lists are read.
$SUDO dpkg --add-architecture i386
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config git \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg \
  libcli11-dev nlohmann-json3-dev libmicrohttpd-dev \
  valgrind time dvdauthor mjpegtools \
  g++-aarch64-linux-gnu qemu-user googletest \
  clang libclang-rt-14-dev llvm \
  chromium fonts-ipafont-gothic nodejs \
  g++-mingw-w64-i686 wine wine32:i386 xvfb xauth \
  help2man lintian
# npm comes with some builds of nodejs and as a package of its own with Debian's.
command -v npm >/dev/null || $SUDO apt-get install -y --no-install-recommends npm
# The browser tests' driver, at the version the lock file names.
(cd "$(dirname "$0")/../tests/browser" && npm ci --no-audit --no-fund)
