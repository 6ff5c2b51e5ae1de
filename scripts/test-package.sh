#!/usr/bin/env bash
# The Debian package: builds it from a build folder (cpack -G DEB; default build/, configured and
# built by scripts/test.sh), checks its files, dependencies and lintian (no errors), then installs
# it on this machine, runs `quenlor --version` and a 10-frame run with a named preset from the
# installed program, and removes it again. The install needs root or password-less sudo; without
# either, and when a quenlor package is installed already (it is left alone), that part is
# skipped with a message. Under a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$(realpath "$build")/quenlor_${version}_$(dpkg --print-architecture).deb
status=0
fail() { echo "FAIL $deb: $*"; status=1; }

rm -f "$deb"
(cd "$build" && cpack -G DEB)

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in usr/bin/quenlor usr/lib/quenlor/quenlor.auf usr/share/quenlor/presets/medium.json \
  usr/share/man/man1/quenlor.1.gz usr/share/doc/quenlor/copyright usr/share/doc/quenlor/changelog.gz; do
  grep -qx "./$f" <<<"$files" || fail "has no /$f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libavcodec libavformat libc6 libstdc++6; do
  grep -q "\b$lib" <<<"$depends" || fail "does not depend on $lib (Depends: $depends)"
done
# The man page holds the subcommands' help, and the changelog names this version at its top.
zcat "$build/packaging/quenlor.1.gz" | grep -q '^\.SS "quenlor run"' || fail "its man page has no quenlor run"
zcat "$build/packaging/changelog.gz" | head -1 | grep -q "^quenlor ($version)" ||
  fail "packaging/debian/changelog does not begin with version $version"
lintian --fail-on error "$deb" || fail "lintian reports errors"
[ $status -eq 0 ] || exit $status

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
else
  echo "test-package.sh: not installing $deb: neither root nor password-less sudo"
  exit 0
fi
# One install at a time on this machine.
exec 9>"${TMPDIR:-/tmp}/quenlor-test-package.lock"
flock 9
if dpkg-query -W -f '${Status}' quenlor 2>/dev/null | grep -q "ok installed"; then
  echo "test-package.sh: not installing $deb: a quenlor package is installed already"
  exit 0
fi

work=$(mktemp -d)
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300)
cleanup() {
  "${apt[@]}" remove quenlor >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"${apt[@]}" install --no-install-recommends "$deb"

out=$(/usr/bin/quenlor --version)
echo "$out"
[ "$out" = "quenlor $version"$'\n'"plug-in: /usr/lib/quenlor/quenlor.auf" ] ||
  fail "the installed quenlor --version says: $out"
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 12 \
  -pix_fmt yuv422p -f yuv4mpegpipe "$work/in.y4m"
/usr/bin/quenlor run "$work/in.y4m" -o "$work/out.mkv" --frames 10 --preset strong -q ||
  fail "the installed quenlor run failed"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "$work/out.mkv" 2>/dev/null || true)
[ "$frames" = 10 ] || fail "the installed quenlor run wrote ${frames:-no} frames, not 10"

trap - EXIT
cleanup
for f in /usr/bin/quenlor /usr/lib/quenlor /usr/share/quenlor; do
  [ ! -e "$f" ] || fail "$f is left after removing the package"
done
[ $status -ne 0 ] || echo "test-package.sh: $deb built, installed, ran 10 frames and was removed"
exit $status
