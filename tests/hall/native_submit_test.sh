#!/usr/bin/env bash
# The program's --submit: a name the hall would refuse, or a hall that does
# not answer, is said before any game; a game finished in the terminal (in a
# tmux pane, at a person's pace) whose hall went down before the end is kept
# in the data folder, the message naming the file, and sent later with
# --submit URL --replay FILE, the verdict and the rank said; the hall then
# lists the run.
# Usage: native_submit_test.sh GAME_PROGRAM HALL_PROGRAM
set -euo pipefail
# grep -c (its count thrown away) rather than grep -q at the end of a pipe: it
# reads all its input, where grep -q stops at the first match and, with
# pipefail, the writer killed by SIGPIPE would fail a check that passed.
game="$(realpath "$1")"
hall="$(realpath "$2")"
here="$(dirname "$(realpath "$0")")"
command -v tmux >/dev/null || { echo "SKIPPED: tmux is missing (scripts/setup installs it)"; exit 77; }
export LC_ALL=C.UTF-8
work="$(mktemp -d -t sq-hall-native.XXXXXX)"
chmod 755 "$work"
sock="sq-hall-native-$$"
tm() { tmux -L "$sock" "$@"; }
hall_pid=""
# The service is signalled only while it is still this script's child: one
# that ended on its own may have left its pid to a process of another test.
ours() { [ "$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')" = "$$" ]; }
cleanup() {
  tm kill-server 2>/dev/null || true
  [ -n "$hall_pid" ] && ours "$hall_pid" && kill "$hall_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  tm capture-pane -p 2>/dev/null | sed 's/^/  | /' || true
  exit 1
}
wait_for() {
  local i
  for ((i = 0; i < ${2:-6} * 20; i++)); do
    tm capture-pane -p | grep -cF -- "$1" >/dev/null && return 0
    sleep 0.05
  done
  fail "never showed: $1"
}

mkdir -p "$work/data" "$work/game"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$work/data"
  as_user=(--user nobody)
fi
start_hall() {
  : >"$work/hall.err"
  "$hall" --port 0 --data-dir "$work/data" "${as_user[@]}" >/dev/null 2>"$work/hall.err" &
  hall_pid=$!
  for _ in $(seq 100); do grep -q serving "$work/hall.err" && break; sleep 0.05; done
  url="$(grep -o 'http://[0-9.:]*/' "$work/hall.err")" || fail "the hall did not start: $(cat "$work/hall.err")"
}
start_hall

# Refused before any play: the program ends at once, without its title.
before_game() {  # expected message, then the game's options
  local want="$1" out status
  shift
  out="$(timeout 20 "$game" --terminal --mute --data-dir "$work/game" "$@" </dev/null 2>&1)" && status=0 || status=$?
  [ "$status" = 1 ] || fail "status $status, not 1, for $*: $out"
  grep -qF -- "$want" <<<"$out" || fail "for $* the program did not say '$want': $out"
  grep -qF "no game was played" <<<"$out" || fail "for $* the program did not say no game was played: $out"
}
before_game "the hall would not take the name" --submit "$url" --name "$(printf 'n%.0s' {1..21})"
before_game "the hall would not take the name" --submit "$url" --name $'bell\a'
before_game "could not connect to the hall at http://127.0.0.1:9/" --submit http://127.0.0.1:9/ --name Someone
echo "ok - a name the hall would refuse, or a hall that does not answer, is said before any game"

cat >"$work/run.sh" <<RUN
cd "$work"
"$game" --terminal --mute --data-dir "$work/game" --submit "$url" --name "Terminal player" --record "$work/run.sqr" 2>&1
echo "== status \$? =="
exec sleep 600
RUN
chmod +x "$work/run.sh"

for try in 1 2 3 4 5 6; do
  tm -f /dev/null new-session -d -x 80 -y 30 -e LC_ALL=C.UTF-8 -e TERM=tmux-256color "$work/run.sh"
  wait_for "Shimmerquestling!"
  tm send-keys x
  wait_for "Need help? Type H"
  tm send-keys P
  wait_for "Crystals:"
  if python3 "$here/../terminal/play_standard.py" "$sock" --one-at-a-time; then
    break
  fi
  # A board with a crystal no path reaches: another game, on a server of its
  # own, since the last one may still be shutting down and a client that
  # reaches its socket then fails with "server exited unexpectedly".
  tm kill-server
  sock="sq-hall-native-$$-$try"
  [ "$try" = 6 ] && fail "no board could be finished"
done
wait_for "It took you"
sleep 0.5
tm send-keys Enter
wait_for "Press any key to continue"
# The hall goes down while the player reads the best times.
kill "$hall_pid"
wait "$hall_pid" 2>/dev/null || true
hall_pid=""
sleep 0.5
tm send-keys Enter
wait_for "== status" 20
tm capture-pane -p -J -S -40 >"$work/pane.txt"
grep -qF "could not connect to the hall" "$work/pane.txt" || fail "no word of the hall being down"
kept="$(grep -o "the run is kept in [^;]*" "$work/pane.txt" | sed 's/^the run is kept in //')"
[ -n "$kept" ] || fail "the message names no kept file"
case "$kept" in
  "$work/game/unsubmitted-"*.sqr) ;;
  *) fail "the run was kept outside the data folder: $kept" ;;
esac
[ -f "$kept" ] || fail "the kept file $kept is not there"
grep -qF -- "--submit $url --replay $kept" "$work/pane.txt" || fail "the message does not say how to send it later"
grep -qF "== status 1 ==" "$work/pane.txt" || fail "a run the hall did not take ends with status 0"
cmp -s "$kept" "$work/run.sqr" || fail "the kept run is not the recorded one"
echo "ok - a finished run the hall could not take is kept in the data folder, the message naming it"

start_hall
out="$("$game" --submit "$url" --replay "$kept" --name "Terminal player" 2>&1)" || fail "the kept run was not taken: $out"
grep -q "the hall verified the run: [0-9]* s, rank 1 on standard board [0-9]*" <<<"$out" ||
  { head -12 "$kept"; fail "no verdict and rank: $out"; }
# The run's board, among people's or machines' (the script types at its own pace).
board="$( (curl -s "${url}api/boards"; echo; curl -s "${url}api/boards/machine") |
  python3 -c 'import json, sys; print(*[b["path"] for line in sys.stdin for b in json.loads(line)["standard"]])')"
[ -n "$board" ] || fail "no board in the hall's index"
# The answer is read whole before grep looks at it: a grep -q that stops at
# its match would leave curl on a closed pipe, which pipefail counts as a
# failure whatever grep found.
grep -q '"name":"Terminal player"' <<<"$(curl -s "${url}${board#/}")" || fail "the hall does not list the run"
echo "ok - the kept run sent later went to the hall, which verified and ranked it"
