#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what lands there.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
# The program keeps its best times in the scratch folder, never the home's.
export XDG_DATA_HOME="$prefix/data"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in games/shimmerquestling lib/games/shimmerquestling/window.so share/man/man6/shimmerquestling.6.gz \
         share/applications/shimmerquestling.desktop share/icons/hicolor/scalable/apps/shimmerquestling.svg \
         share/icons/hicolor/48x48/apps/shimmerquestling.png \
         share/metainfo/io.github.shimmerquestling.shimmerquestling.metainfo.xml \
         share/doc/shimmerquestling/copyright share/games/shimmerquestling/standard.sqr; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$("$prefix/games/shimmerquestling" --version)" = "shimmerquestling $version" ]
[ "$("$prefix/sbin/shimmerquestling-hall" --version)" = "shimmerquestling-hall $version" ]
# The hall's system files stay under the prefix in an install of this kind.
[ -f "$prefix/etc/shimmerquestling/hall.conf" ] && [ -f "$prefix/lib/systemd/system/shimmerquestling-hall.service" ]
# The installed program finds its window module: with a display that is not
# there, the window itself is what fails.
DISPLAY=:65000 "$prefix/games/shimmerquestling" --window 2>"$prefix/window.err" && { echo "a window on no display"; exit 1; }
grep -q 'cannot open a window' "$prefix/window.err" && ! grep -q 'window module' "$prefix/window.err" ||
  { echo "the installed window module: $(cat "$prefix/window.err")"; exit 1; }
# Without its module, the program says why in one line and turns to the
# terminal (none here, so it stops there).
rm "$prefix/lib/games/shimmerquestling/window.so"
DISPLAY=:65000 "$prefix/games/shimmerquestling" </dev/null >/dev/null 2>"$prefix/fallback.err" && { echo "played without a terminal"; exit 1; }
grep -q '^shimmerquestling: no window (cannot load the window module: .*); using the terminal$' "$prefix/fallback.err" ||
  { echo "without the window module: $(cat "$prefix/fallback.err")"; exit 1; }
grep -q '^Exec=shimmerquestling --window$' "$prefix/share/applications/shimmerquestling.desktop"
# The manual page is well formed and names every option the program knows.
page=$(zcat "$prefix/share/man/man6/shimmerquestling.6.gz")
groff -man -Tutf8 <<<"$page" >/dev/null
for opt in $("$prefix/games/shimmerquestling" --help | grep -o -E '^ +(-h, )?--[a-z-]+' | grep -o -E -- '--[a-z-]+'); do
  grep -qF -- "${opt//-/\\-}" <<<"$page" || { echo "manual page lacks $opt"; exit 1; }
done
echo "install: ok"
