#!/usr/bin/env bash
# The benchmarks' switches in a real window under Xvfb: with the naive host
# (SQ_NAIVE_HOST=1) the game plays as with the real one, and the latency log
# (SQ_LATENCY_LOG) times the keys that moved the person and the first picture.
# Usage: instrumented_test.sh BINARY TOOL_DIR
bin=$(realpath "$1")
source "$(dirname "$0")/xvfb.sh"
start_xvfb
cd "$work"

SQ_NAIVE_HOST=1 SQ_LATENCY_LOG="$work/latency.log" SDL_AUDIODRIVER=dummy \
  "$bin" --window --scale 1 2>"$work/stderr" &
game=$!
pids+=($game)
win=$(find_window)
xdotool windowfocus --sync "$win"
sleep 3  # past the jingle
xdotool key x
sleep 0.3
xdotool key P
sleep 0.5
xdotool key --delay 100 4 6 4 6 8 2 8 2
sleep 0.3
kill -TERM "$game"
wait_for '! kill -0 '"$game"' 2>/dev/null' 10 || fail "the game did not end on SIGTERM"
status=0
wait "$game" || status=$?
[ "$status" -eq 143 ] || fail "the game ended with status $status, not by the signal: $(cat "$work/stderr")"

[ -f latency.log ] || fail "no latency log written"
grep -Eq '^first_present_unix_ns [1-9][0-9]+$' latency.log || fail "no first present in the log: $(cat latency.log)"
timed=$(grep -Ec '^key [0-9.]+ [0-9.]+$' latency.log || true)
unchanged=$(sed -n 's/^keys_unchanged //p' latency.log)
# The eight moves, and the keys that left the title and chose the game.
[ "$timed" -ge 4 ] && [ $((timed + unchanged)) -le 10 ] || fail "$timed keys timed, $unchanged unchanged: $(cat latency.log)"
echo "ok: window instrumented"
