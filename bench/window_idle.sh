#!/usr/bin/env bash
# Idle CPU of the whole window process under Xvfb: the user and system time
# the process used over 10 s with no key pressed, read from /proc/PID/stat,
# as a share of one core; at the title's wait, at the menu and in the play
# loop of a standard game.
# Usage: [SCALE=N] bench/window_idle.sh [BINARY] [SECONDS]
set -euo pipefail
bin=$(realpath "${1:-build/release/shimmerquestling}")
seconds=${2:-10}
scale=${SCALE:-2}
work=$(mktemp -d /tmp/sq-idle.XXXXXX)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
# The game keeps its best times and caches in the scratch folder, never the home's.
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
while [ ! -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"

SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$bin" --window --scale "$scale" 2>/dev/null &
game=$!
pids+=($game)
until win=$(xdotool search --name '^Shimmerquestling$' 2>/dev/null | head -1) && [ -n "$win" ]; do sleep 0.05; done
sleep 3    # past the jingle

ticks() { awk '{ print $14 + $15 }' "/proc/$game/stat"; }
hz=$(getconf CLK_TCK)
measure() {
  local before after start end
  before=$(ticks)
  start=$(date +%s.%N)
  sleep "$seconds"
  after=$(ticks)
  end=$(date +%s.%N)
  awk -v what="$1" -v t=$((after - before)) -v hz="$hz" -v s="$start" -v e="$end" \
    'BEGIN { printf "%-16s %5.2f %% of one core (%d ticks of 1/%d s in %.1f s)\n", what ":", 100 * t / hz / (e - s), t, hz, e - s }'
}

measure "title wait"
xdotool windowfocus --sync "$win" key x
sleep 0.5
measure "menu"
xdotool key p
sleep 0.5
measure "play loop"
