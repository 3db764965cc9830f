#!/usr/bin/env bash
# Peak memory of a recording under 20 s of key mashing in the terminal: the
# game runs with --record in a tmux pane of 80x30, in a custom world of no
# walls and 9 crystals; a tight loop types bursts of moves into the pane
# for 20 s, then Ctrl+Q ends the game. Prints the process's peak resident
# size (VmHWM) before the mashing and at its end, and the replay's size.
# Usage: bench/record_mash.sh [BINARY] [SECONDS]
set -euo pipefail
bin="$(realpath "${1:-build/release/shimmerquestling}")"
seconds="${2:-20}"
export LC_ALL=C.UTF-8
work="$(mktemp -d)"
sock="sq-bench-mash-$$"
tm() { tmux -L "$sock" "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
tm -f /dev/null new-session -d -x 80 -y 30 -e TERM=tmux-256color \
  "cd '$work' && '$bin' --terminal --mute --record '$work/mash.sqr' 2>'$work/stderr'; echo \$? >'$work/status'; sleep 600"
wait_for() {
  for ((i = 0; i < 200; i++)); do tm capture-pane -p | grep -qF -- "$1" && return 0; sleep 0.05; done
  echo "never showed: $1" >&2; exit 1
}
wait_for "Shimmerquestling!"
tm send-keys x; wait_for "Need help? Type H"
tm send-keys M; wait_for "How many walls will there be?"
tm send-keys 0 Enter; wait_for "How many crystals will there be?"
tm send-keys 9 Enter; wait_for "What will the crystals be called?"
tm send-keys x Enter; wait_for "x:"
pid="$(pgrep -P "$(tm display -p '#{pane_pid}')" -f "$(basename "$bin")" | head -1)"
hwm() { awk '/^VmHWM/ {print $2 " kB"}' /proc/"$pid"/status; }
echo "peak before mashing: $(hwm)"
burst="$(printf '4646464646868686868624242424242626262626%.0s' {1..25})"
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do tm send-keys -l "$burst"; done
echo "peak after ${seconds} s of mashing: $(hwm)"
tm send-keys C-q
for ((i = 0; i < 600; i++)); do [ -f "$work/status" ] && break; sleep 0.1; done
echo "exit status $(cat "$work/status" 2>/dev/null || echo '?'); replay $(stat -c %s "$work/mash.sqr" 2>/dev/null || echo 0) bytes"
sed 's/^/stderr: /' "$work/stderr"
[ -z "${KEEP_REPLAY:-}" ] || cp "$work/mash.sqr" "$KEEP_REPLAY"
