#!/usr/bin/env bash
# Builds the Debian packages from this build's install rules (cpack -G DEB),
# the game's and the hall's, unpacks the game's into a throwaway root and
# checks it: the file list, the computed dependencies against the libraries
# the program links, ldd, the installed program's --version and a replay it
# ships, the manual page against --help, lintian, the desktop entry and the
# AppStream file; and packs them a second time, which must give the same
# files byte for byte. tests/hall/package_hall_test.sh checks the hall's.
# Usage: package_test.sh BUILD_DIR. Exit status 77 (skipped) without dpkg.
set -euo pipefail
# grep -c (its count thrown away) rather than grep -q at the end of a pipe: it
# reads all its input, where grep -q stops at the first match and, with
# pipefail, the writer killed by SIGPIPE would fail a check that passed.
build=$1
for tool in dpkg-deb dpkg-shlibdeps cpack; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (building and checking the package needs dpkg and dpkg-dev)"; exit 77; }
done
work=$(mktemp -d)
# The program keeps its best times in the scratch folder, never the home's.
export XDG_DATA_HOME="$work/data"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$work/out/shimmerquestling_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/out")"

# Exactly these files, each where a Debian game keeps it.
expected="/usr/games/shimmerquestling
/usr/lib/games/shimmerquestling/submit.so
/usr/lib/games/shimmerquestling/window.so
/usr/share/applications/shimmerquestling.desktop
/usr/share/doc/shimmerquestling/README.md.gz
/usr/share/doc/shimmerquestling/changelog.gz
/usr/share/doc/shimmerquestling/copyright
/usr/share/games/shimmerquestling/standard.sqr
/usr/share/icons/hicolor/128x128/apps/shimmerquestling.png
/usr/share/icons/hicolor/16x16/apps/shimmerquestling.png
/usr/share/icons/hicolor/256x256/apps/shimmerquestling.png
/usr/share/icons/hicolor/32x32/apps/shimmerquestling.png
/usr/share/icons/hicolor/48x48/apps/shimmerquestling.png
/usr/share/icons/hicolor/64x64/apps/shimmerquestling.png
/usr/share/icons/hicolor/scalable/apps/shimmerquestling.svg
/usr/share/lintian/overrides/shimmerquestling
/usr/share/man/man6/shimmerquestling.6.gz
/usr/share/metainfo/io.github.shimmerquestling.shimmerquestling.metainfo.xml"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}' | sort)
[ "$files" = "$expected" ] || fail "the package's files differ: $(diff <(echo "$expected") <(echo "$files") || true)"
dpkg-deb -c "$deb" | awk '{print $2}' | grep -cv '^root/root$' >/dev/null && fail "files not owned by root"

# Packed again a second later, the package is the same file: every time in
# it is the changelog's date, and nothing else changes between packings.
sleep 1.1
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/again" >"$work/cpack.log" 2>&1 ||
  fail "cpack again: $(cat "$work/cpack.log")"
for made in "$deb" "$work/out/shimmerquestling-hall_${version}_amd64.deb"; do
  cmp -s "$made" "$work/again/$(basename "$made")" ||
    fail "two packings differ: $(sha256sum "$made" "$work/again/$(basename "$made")")"
done
dpkg-deb -c "$deb" | awk '{print $4, $5}' | sort -u | grep -cvx "$(date -d "@$(dpkg-parsechangelog -l "$(dirname "$0")/../data/changelog" -STimestamp)" '+%Y-%m-%d %H:%M')" >/dev/null &&
  fail "a file's time is not the changelog's: $(dpkg-deb -c "$deb" | head -3)"

# The control fields a maintainer checks: the font the program carries, and
# a description that says which keys steer.
[[ "$(dpkg-deb -f "$deb" Built-Using)" == "fonts-pc (= "*")" ]] || fail "Built-Using: '$(dpkg-deb -f "$deb" Built-Using)'"
dpkg-deb -f "$deb" Description | grep -c "keys 8, 4, 6 and 2" >/dev/null || fail "the description does not name the keys"

root="$work/root"
dpkg-deb -x "$deb" "$root"
bin="$root/usr/games/shimmerquestling"
for size in 16 32 48 64 128 256; do
  file "$root/usr/share/icons/hicolor/${size}x$size/apps/shimmerquestling.png" | grep -c "PNG image data, $size x $size" >/dev/null ||
    fail "the ${size}x$size icon is not a PNG of that size"
done

# Every library the program and its modules link is found, and its package
# is among the computed dependencies.
depends=$(dpkg-deb -f "$deb" Depends)
for elf in "$bin" "$root/usr/lib/games/shimmerquestling/window.so" "$root/usr/lib/games/shimmerquestling/submit.so"; do
  ldd "$elf" | grep -c 'not found' >/dev/null && fail "ldd $elf: $(ldd "$elf" | grep 'not found')"
  for lib in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # The dynamic loader (NEEDED for thread-local storage in shared code) is libc6's.
    [[ "$lib" == ld-linux* ]] && continue
    path=$(ldd "$elf" | awk -v l="$lib" '$1 == l {print $3}')
    owner=$(dpkg -S "$(realpath "$path")" 2>/dev/null | head -1 | cut -d: -f1) ||
      owner=$(dpkg -S "$path" | head -1 | cut -d: -f1)
    # A dependency reads "name (>= version)" or, without a version, just "name".
    [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
      fail "$lib comes from $owner, which Depends lacks: $depends"
  done
done
# The program does not link SDL: only a game in a window loads it.
readelf -d "$bin" | grep -c 'NEEDED.*libSDL2' >/dev/null && fail "the program links SDL"
DISPLAY=:65000 "$bin" --window 2>"$work/window.err" && fail "a window on no display"
grep -q 'cannot open a window' "$work/window.err" && ! grep -q 'window module' "$work/window.err" ||
  fail "the packaged window module: $(cat "$work/window.err")"

# The installed program runs, and plays the replay it ships.
[ "$("$bin" --version)" = "shimmerquestling $version" ] || fail "--version: $("$bin" --version)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version: $(dpkg-deb -f "$deb" Version)"
zcat "$root/usr/share/doc/shimmerquestling/changelog.gz" | head -1 | grep -cF "shimmerquestling ($version) " >/dev/null ||
  fail "the changelog's newest entry is not $version"
grep -q "<release version=\"$version\"" "$root"/usr/share/metainfo/*.xml || fail "AppStream has no release $version"
(cd "$work" && "$bin" --headless --replay "$root/usr/share/games/shimmerquestling/standard.sqr") >"$work/replay.out" ||
  fail "the shipped replay: $(cat "$work/replay.out")"
grep -q '; matches the recording' "$work/replay.out" || fail "the shipped replay: $(cat "$work/replay.out")"

# The manual page renders without complaint and names every option --help lists.
man="$root/usr/share/man/man6/shimmerquestling.6.gz"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man" 2>&1 >/dev/null || true)
[ -z "$warnings" ] || fail "the manual page: $warnings"
page=$(zcat "$man")
for opt in $("$bin" --help | grep -o -E '^ +(-h, )?--[a-z-]+' | grep -o -E -- '--[a-z-]+'); do
  grep -qF -- "${opt//-/\\-}" <<<"$page" || fail "the manual page lacks $opt"
done
grep -qi 'gamepad' <<<"$page" || fail "the manual page says nothing of the gamepad"
for text in '^\.SH SEE ALSO' '80 columns by' 'XDG_DATA_HOME/shimmerquestling/SCORES\.DAT' 'SQ_LATENCY_LOG'; do
  grep -q -- "$text" <<<"$page" || fail "the manual page lacks '$text'"
done
zcat "$root/usr/share/doc/shimmerquestling/README.md.gz" | grep -c '^# Shimmerquestling' >/dev/null || fail "the README is not in the package"

grep -q 'CC-BY-SA-4.0' "$root/usr/share/doc/shimmerquestling/copyright" || fail "the copyright file lacks the font's licence"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/shimmerquestling.desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root"/usr/share/metainfo/*.xml >"$work/appstream.log" 2>&1 ||
    fail "appstreamcli: $(cat "$work/appstream.log")"
fi
if command -v lintian >/dev/null; then
  # The hardening remarks belong to the build flags, which scripts/package sets.
  # Its TMPDIR is the scratch folder, since lintian leaves a file there.
  TMPDIR=$work lintian -EvIL +pedantic --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"
fi
echo "package: ok"
