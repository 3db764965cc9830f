#!/usr/bin/env bash
# ./play --hall: builds the page and the service and serves both on
# 127.0.0.1 alone, in the foreground until SIGTERM; a bad port is refused.
# Usage: play_hall_test.sh (from anywhere; the repository is found from here)
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
command -v emcc >/dev/null || { echo "SKIPPED: emcc (emscripten) is missing (scripts/setup installs it)"; exit 77; }
work="$(mktemp -d -t sq-play-hall.XXXXXX)"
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

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
mkdir -p "$work/data"
# As root the service runs as nobody: its data folder is nobody's.
[ "$(id -u)" -eq 0 ] && chmod 755 "$work" && chown nobody:nogroup "$work/data"
"$root/play" --hall --port "$port" --data-dir "$work/data" >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 1200); do
  grep -q "serving http://127.0.0.1:$port/" "$work/out" && break
  kill -0 "$pid" 2>/dev/null || fail "./play --hall ended before serving"
  sleep 0.1
done
# The answer is read whole before grep looks at it: a grep -q that stops at
# its match would leave curl writing into a closed pipe, and pipefail would
# count curl's SIGPIPE as a failure whatever grep found.
grep -q '<canvas id="screen"' <<<"$(curl -s "http://127.0.0.1:$port/")" || fail "/ is not the page"
grep -q '"status":"ok"' <<<"$(curl -s "http://127.0.0.1:$port/api/health")" || fail "no healthy hall at /api/health"
listening="$(ss -Hltn "sport = :$port" | awk '{ print $4 }')"
[ "$listening" = "127.0.0.1:$port" ] || fail "listening on '$listening', not 127.0.0.1:$port alone"
[ -f "$work/data/hall.sqlite3" ] || fail "the database is not in the data folder given"
kill -TERM "$pid"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "SIGTERM did not end ./play --hall"
pid=""
echo "ok - ./play --hall serves the page and the hall on 127.0.0.1:$port and ends on SIGTERM"

status=0
"$root/play" --hall --port nonsense >"$work/out" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -q -- "--port needs a port number" "$work/out" || fail "--port nonsense: status $status"
echo "ok - a port that is no number is refused"
