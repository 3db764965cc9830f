#!/usr/bin/env bash
# Builds the hall's Debian package from this build's install rules and checks
# it: its files and where they go, a configuration file marked as such,
# dependencies without the game's window, terminal or sound libraries, the
# unit's hardening as systemd-analyze scores it (2.0 or lower) and the unit as
# systemd-analyze verify reads it, the manual page against --help, lintian,
# and the packaged program started with the packaged configuration, as the
# unit starts it, answering its health check and its metrics.
# Usage: package_hall_test.sh BUILD_DIR. Exit status 77 (skipped) without dpkg.
set -euo pipefail
# grep -c (its count thrown away) rather than grep -q at the end of a pipe: it
# reads all its input, where grep -q stops at the first match and, with
# pipefail, the writer killed by SIGPIPE would fail a check that passed.
build=$1
for tool in dpkg-deb dpkg-shlibdeps cpack curl; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
chmod 700 "$work"
hall_pid=
state=
cleanup() {
  [ -n "$hall_pid" ] && kill "$hall_pid" 2>/dev/null && wait "$hall_pid" 2>/dev/null
  rm -rf "$work" ${state:+"$state"}
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME="$work/home" XDG_DATA_HOME="$work/data"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
page=$(sed -n 's/^SQ_HALL_PAGE_DIR:PATH=//p' "$build/CMakeCache.txt")
deb="$work/out/shimmerquestling-hall_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/out")"

expected="/etc/shimmerquestling/hall.conf
/lib/systemd/system/shimmerquestling-hall.service
/usr/sbin/shimmerquestling-hall
/usr/share/doc/shimmerquestling-hall/changelog.gz
/usr/share/doc/shimmerquestling-hall/copyright
/usr/share/doc/shimmerquestling-hall/hall.md.gz
/usr/share/doc/shimmerquestling-hall/nginx-site.conf
/usr/share/lintian/overrides/shimmerquestling-hall
/usr/share/man/man8/shimmerquestling-hall.8.gz"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}' | sort)
if [ -n "$page" ]; then
  # The page's own files, under the folder the configuration names.
  files=$(grep -v '^/usr/share/shimmerquestling-hall/web/' <<<"$files")
  dpkg-deb -c "$deb" | grep -c ' \./usr/share/shimmerquestling-hall/web/index\.html$' >/dev/null || fail "the page is not in the package"
fi
[ "$files" = "$expected" ] || fail "the package's files differ: $(diff <(echo "$expected") <(echo "$files") || true)"
dpkg-deb -c "$deb" | awk '{print $2}' | grep -cv '^root/root$' >/dev/null && fail "files not owned by root"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -cx /etc/shimmerquestling/hall.conf >/dev/null ||
  fail "the configuration file is not a conffile"

# A server's dependencies: nothing of X11, SDL, sound or the terminal.
depends=$(dpkg-deb -f "$deb" Depends)
grep -qiE 'libx11|libsdl|libasound|libncurses|libtinfo|libpng|libpulse' <<<"$depends" && fail "Depends: $depends"
root="$work/root"
dpkg-deb -x "$deb" "$root"
bin="$root/usr/sbin/shimmerquestling-hall"
ldd "$bin" | grep -c 'not found' >/dev/null && fail "ldd: $(ldd "$bin" | grep 'not found')"
for lib in $(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  [[ "$lib" == ld-linux* ]] && continue
  path=$(ldd "$bin" | awk -v l="$lib" '$1 == l {print $3}')
  owner=$(dpkg -S "$(realpath "$path")" 2>/dev/null | head -1 | cut -d: -f1) || owner=$(dpkg -S "$path" | head -1 | cut -d: -f1)
  [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] || fail "$lib comes from $owner, which Depends lacks"
done
[ "$("$bin" --version)" = "shimmerquestling-hall $version" ] || fail "--version: $("$bin" --version)"

# The manual page renders cleanly and names every option and command --help lists.
man="$root/usr/share/man/man8/shimmerquestling-hall.8.gz"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man" 2>&1 >/dev/null || true)
[ -z "$warnings" ] || fail "the manual page: $warnings"
manual=$(zcat "$man")
for opt in $("$bin" --help | grep -o -E '^ +--[a-z-]+' | grep -o -E -- '--[a-z-]+'); do
  grep -qF -- "${opt//-/\\-}" <<<"$manual" || fail "the manual page lacks $opt"
done
for cmd in backup restore hide unhide hide-name unhide-name moderation-log; do
  grep -qF -- "${cmd//-/\\-}" <<<"$manual" || fail "the manual page lacks the command $cmd"
done

unit="$root/lib/systemd/system/shimmerquestling-hall.service"
if command -v systemd-analyze >/dev/null; then
  # The exposure systemd reckons for the unit: "OK" is 2.0 or lower.
  score=$(systemd-analyze security --offline=true "$unit" 2>/dev/null | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p')
  [ -n "$score" ] || fail "systemd-analyze security gave no score"
  awk -v s="$score" 'BEGIN {exit !(s <= 2.0)}' || fail "the unit's exposure is $score, above 2.0"
  echo "the unit's exposure: $score"
  # The unit as systemd reads it, its program where this test unpacked it.
  sed "s|^ExecStart=/usr/sbin/shimmerquestling-hall|ExecStart=$bin|" "$unit" >"$work/shimmerquestling-hall.service"
  systemd-analyze verify --man=no "$work/shimmerquestling-hall.service" || fail "systemd-analyze verify"
fi
grep -q '^ExecStart=/usr/sbin/shimmerquestling-hall --config /etc/shimmerquestling/hall.conf$' "$unit" || fail "ExecStart"
grep -q '^StateDirectory=shimmerquestling-hall$' "$unit" && grep -q '^StateDirectoryMode=0700$' "$unit" || fail "StateDirectory"
grep -q '^data-dir /var/lib/shimmerquestling-hall$' "$root/etc/shimmerquestling/hall.conf" || fail "the configuration's data-dir"

# Started as the unit starts it (its configuration file; an unprivileged
# user), with this test's own folder and ports in place of the system's.
# Its folder is outside this test's, which is closed to that user.
state=$(mktemp -d)
chmod 700 "$state"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$state"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
# The configuration, a copy the unprivileged user may read.
conf="$state/hall.conf"
sed "s|^web /usr/|web $root/usr/|" "$root/etc/shimmerquestling/hall.conf" >"$conf"
[ ${#as_user[@]} -gt 0 ] && chown nobody:nogroup "$conf"
"${as_user[@]}" "$bin" --config "$conf" --data-dir "$state" --port 0 --metrics 127.0.0.1:0 >"$work/requests.log" 2>"$work/hall.err" &
hall_pid=$!
for _ in $(seq 100); do grep -q 'metrics at' "$work/hall.err" && break; sleep 0.1; done
line=$(head -1 "$work/hall.err")
[[ "$line" == "shimmerquestling-hall $version: serving http://127.0.0.1:"* ]] || fail "the packaged hall: $(cat "$work/hall.err")"
port=$(sed -n 's|.*serving http://127.0.0.1:\([0-9]*\)/.*|\1|p' <<<"$line")
metrics=$(sed -n 's|.*metrics at http://\(127.0.0.1:[0-9]*\)/metrics.*|\1|p' <<<"$line")
curl -sf "http://127.0.0.1:$port/api/health" | grep -c "\"status\":\"ok\".*\"version\":\"$version\"" >/dev/null ||
  fail "the health check: $(curl -s "http://127.0.0.1:$port/api/health")"
curl -sf "http://$metrics/metrics" | grep -c '^shimmerquestling_hall_requests_total{method="GET",route="/api/health",status="200"} 1$' >/dev/null ||
  fail "the metrics: $(curl -s "http://$metrics/metrics")"
[ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/metrics")" = 404 ] || fail "the metrics on the public port"
[ "$(stat -c %a "$state/hall.sqlite3")" = 600 ] || fail "the database file is $(stat -c %a "$state/hall.sqlite3")"
if [ -n "$page" ]; then
  curl -sf "http://127.0.0.1:$port/" | grep -ci '<html' >/dev/null || fail "the packaged page is not served"
fi

if command -v lintian >/dev/null; then
  TMPDIR=$work lintian -EvIL +pedantic --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"
fi
echo "package (hall): ok"
