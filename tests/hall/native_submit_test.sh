#!/usr/bin/env bash
# The program's --submit after a game finished in the terminal: the game is
# played in a tmux pane at a person's pace, recorded, sent to a running hall
# when the program ends, and the verdict and the rank are said once the
# terminal is given back; the hall then lists the run.
# Usage: native_submit_test.sh GAME_PROGRAM HALL_PROGRAM
set -euo pipefail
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
    tm capture-pane -p | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "never showed: $1"
}

mkdir -p "$work/data"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$work/data"
  as_user=(--user nobody)
fi
"$hall" --port 0 --data-dir "$work/data" "${as_user[@]}" >/dev/null 2>"$work/hall.err" &
hall_pid=$!
for _ in $(seq 100); do grep -q serving "$work/hall.err" && break; sleep 0.05; done
url="$(grep -o 'http://[0-9.:]*/' "$work/hall.err")" || fail "the hall did not start: $(cat "$work/hall.err")"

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
  tm kill-server  # a board with a crystal no path reaches: another game
  [ "$try" = 6 ] && fail "no board could be finished"
done
wait_for "It took you"
sleep 0.5
tm send-keys Enter
wait_for "Press any key to continue"
sleep 0.5
tm send-keys Enter
wait_for "== status" 20
# The pane and the hall's answers are read whole before grep looks at them:
# a grep -q that stops at its match would leave its writer on a closed pipe,
# which pipefail counts as a failure whatever grep found.
grep -q "the hall verified the run: [0-9]* s, rank 1 on standard board [0-9]*" <<<"$(tm capture-pane -p)" ||
  { head -12 "$work/run.sqr"; fail "no verdict and rank"; }
grep -qF "== status 0 ==" <<<"$(tm capture-pane -p)" || fail "the program's status is not 0"
# The run's board, among people's or machines' (the script types at its own pace).
board="$( (curl -s "${url}api/boards"; echo; curl -s "${url}api/boards/machine") |
  python3 -c 'import json, sys; print(*[b["path"] for line in sys.stdin for b in json.loads(line)["standard"]])')"
[ -n "$board" ] || fail "no board in the hall's index"
grep -q '"name":"Terminal player"' <<<"$(curl -s "${url}${board#/}")" || fail "the hall does not list the run"
echo "ok - a game finished in the terminal went to the hall, which verified and ranked it"
