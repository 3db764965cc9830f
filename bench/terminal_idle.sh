#!/usr/bin/env bash
# Idle CPU of the whole process in the terminal host, waiting at the menu:
# the game runs in a tmux pane of 80x30; the time all its threads spent on a
# CPU (/proc schedstat, in nanoseconds) is read before and after 10 seconds
# of no key.
# Usage: bench/terminal_idle.sh [BINARY]
set -euo pipefail
bin="$(realpath "${1:-build/release/shimmerquestling}")"
export LC_ALL=C.UTF-8
sock="sq-bench-$$"
tm() { tmux -L "$sock" "$@"; }
trap 'tm kill-server 2>/dev/null || true' EXIT
tm -f /dev/null new-session -d -x 80 -y 30 -e TERM=tmux-256color "exec '$bin' --terminal"
sleep 3.5                 # the title and its jingle
tm send-keys x
sleep 1
pid="$(tm display -p '#{pane_pid}')"
oncpu() { cat /proc/"$pid"/task/*/schedstat | awk '{ns += $1} END {printf "%d", ns}'; }
t0="$(oncpu)"; w0="$(date +%s%N)"
sleep 10
t1="$(oncpu)"; w1="$(date +%s%N)"
awk -v t="$((t1 - t0))" -v w="$((w1 - w0))" \
  'BEGIN { printf "cpu %.3f s over %.2f s wall: %.2f %% of one core\n", t / 1e9, w / 1e9, 100 * t / w }'
