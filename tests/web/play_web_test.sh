#!/usr/bin/env bash
# ./play --web: builds the page and serves it at / on 127.0.0.1 only, in the
# foreground until SIGTERM; an unknown option or a page that does not build
# ends it with a non-zero status before anything is served.
# Usage: play_web_test.sh (from anywhere; the repository is found from here)
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
command -v emcc >/dev/null || { echo "SKIPPED: emcc (emscripten) is missing (scripts/setup installs it)"; exit 77; }
work="$(mktemp -d -t sq-play-web.XXXXXX)"
pid=""
# The server is signalled only while it is still this script's child: one
# that ended on its own may have left its pid to a process of another test.
ours() { [ "$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')" = "$$" ]; }
cleanup() {
  [ -n "$pid" ] && ours "$pid" && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  [ -f "$work/out" ] && sed 's/^/  | /' "$work/out"
  exit 1
}

# A free port, from the kernel.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

"$root/play" --web --port "$port" >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 600); do
  grep -q "http://127.0.0.1:$port/" "$work/out" && curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  kill -0 "$pid" 2>/dev/null || fail "./play --web ended before serving"
  sleep 0.1
done
# The answer is read whole before grep looks at it: a grep -q that stops at
# its match would leave curl writing into a closed pipe, and pipefail would
# count curl's SIGPIPE as a failure whatever grep found.
grep -q '<canvas id="screen"' <<<"$(curl -s "http://127.0.0.1:$port/")" || fail "/ is not the page"
[ "$(curl -s -o /dev/null -w '%{content_type}' "http://127.0.0.1:$port/shimmerquestling.wasm")" = application/wasm ] ||
  fail "the program is not served as application/wasm"
listening="$(ss -Hltn "sport = :$port" | awk '{ print $4 }')"
[ "$listening" = "127.0.0.1:$port" ] || fail "listening on '$listening', not 127.0.0.1:$port alone"
kill -TERM "$pid"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "SIGTERM did not end ./play --web"
pid=""
echo "ok - ./play --web serves the page on 127.0.0.1:$port and ends on SIGTERM"

status=0
"$root/play" --web --port nonsense >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] && grep -q -- "--port needs a port number" "$work/out" || fail "--port nonsense: status $status"
echo "ok - a port that is no number is refused"

# A copy of the sources with one web file broken: the build fails, and so does ./play --web.
mkdir -p "$work/tree" && (cd "$work" && git -C "$root" ls-files | tar -C "$root" -cf - -T - | tar -C "$work/tree" -xf -)
ln -s "$root/node_modules" "$work/tree/node_modules"
echo "this is not C++" >>"$work/tree/src/platform/hosts/web/web_host.cpp"
status=0
"$work/tree/play" --web --port "$port" >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "./play --web served a page that did not build"
grep -q "the page did not build" "$work/out" || fail "no word that the page did not build"
curl -s -o /dev/null "http://127.0.0.1:$port/" && fail "something is served after a failed build"
echo "ok - a page that does not build ends ./play --web with status $status"
