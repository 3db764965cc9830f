#!/usr/bin/env bash
# The window's start and memory beside the least a window costs, on one X
# server (Xvfb): the time from the process's start to its first picture
# (median, lowest and highest of N starts) and the peak resident memory
# (VmHWM) at the menu, for the game and for bench/minimal_window.cpp (SDL's
# video, one window of the same size, one picture).
#   bench/window_start.sh [STARTS] [-- GAME OPTIONS...]
# Run from the repository root. It builds the Release build in build/bench;
# SQ_BENCH_PROGRAM names another program to time instead of that build's.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
starts="${1:-15}"
shift || true
[ "${1:-}" = "--" ] && shift
game_args=("$@")
[ ${#game_args[@]} -eq 0 ] && game_args=(--scale 2)

log() { echo "window_start: $*" >&2; }
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSQ_TESTS=OFF >/dev/null
cmake --build build/bench -j 6 --target shimmerquestling minimal_window >/dev/null
bin="${SQ_BENCH_PROGRAM:-$root/build/bench/shimmerquestling}"
minimal="$root/build/bench/bench/minimal_window"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

work="$(mktemp -d /tmp/sq-window-start.XXXXXX)"
# The game keeps its best times and caches in the scratch folder, never the home's.
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"

# The process starts from this: bash's own clock, read just before the exec.
cat >"$work/launch.sh" <<'LAUNCH'
#!/bin/bash
echo "$EPOCHREALTIME" >"$1"
shift
exec "$@"
LAUNCH
chmod +x "$work/launch.sh"

wait_exit() { for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.05; done; kill -KILL "$1" 2>/dev/null || true; }
ms_between() {  # T0FILE LOG
  local fp
  fp="$(sed -n 's/^first_present_unix_ns //p' "$2" 2>/dev/null)"
  [ -n "$fp" ] && [ "$fp" -gt 0 ] || { echo "-"; return; }
  awk -v f="$fp" -v s="$(cat "$1")" 'BEGIN { printf "%.1f\n", (f / 1e9 - s) * 1000 }'
}
# WHICH LOG -> pid; the game writes its latency log at its end, the minimal
# program its one line at its first picture.
launch() {
  if [ "$1" = game ]; then
    SQ_LATENCY_LOG="$2" "$work/launch.sh" "$work/t0" "$bin" --window "${game_args[@]}" >>"$work/game.out" 2>&1 &
  else
    "$work/launch.sh" "$work/t0" "$minimal" "$2" >>"$work/minimal.out" 2>&1 &
  fi
  echo $!
}
summary() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "- - -"; exit } print v[int((NR + 1) / 2)], v[1], v[NR] }'; }

# The two programs take turns, so that a machine busy with other work
# weighs on both alike.
: >"$work/game.times"; : >"$work/minimal.times"
log "$starts starts of each, in turn"
for ((s = 0; s < starts; s++)); do
  for which in game minimal; do
    rm -f "$work/log" "$work/t0"
    pid="$(launch "$which" "$work/log")"
    sleep 0.6
    kill -TERM "$pid"; wait_exit "$pid"
    ms_between "$work/t0" "$work/log" >>"$work/$which.times"
  done
done
for which in game minimal; do grep -v '^-$' "$work/$which.times" | summary >"$work/$which.start"; done

# Peak memory at the menu: the title's jingle played out, a key, the menu.
log "game: peak memory at the menu"
pid="$(launch game "$work/log")"
sleep 3.5
xdotool search --sync --name '^Shimmerquestling$' windowfocus --sync key x >/dev/null 2>&1 || true
sleep 1
game_hwm="$(awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status")"
awk '/^[0-9a-f]+-[0-9a-f]+ / { name = ($6 == "" ? "[anonymous]" : $6) }
     /^Rss:/ { rss[name] += $2 }
     END { for (n in rss) printf "%d %s\n", rss[n], n }' "/proc/$pid/smaps" | sort -rn | head -8 >"$work/game.maps"
kill -TERM "$pid"; wait_exit "$pid"
pid="$(launch minimal "$work/log")"
sleep 1.5
minimal_hwm="$(awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status")"
kill -TERM "$pid"; wait_exit "$pid"

read -r gm glo ghi <"$work/game.start"
read -r mm mlo mhi <"$work/minimal.start"
echo
echo "| figure | the game (${game_args[*]}) | minimal SDL2 window | target |"
echo "|---|---|---|---|"
echo "| start to first picture, median of $starts (lowest-highest) | $gm ms ($glo-$ghi) | $mm ms ($mlo-$mhi) | <= 40 ms |"
echo "| peak resident memory (VmHWM) at the menu | $game_hwm MB | $minimal_hwm MB | <= 12 MB |"
echo
echo "the game's largest resident mappings at the menu (kB):"
sed 's/^/  /' "$work/game.maps"
if grep -q . "$work/game.out"; then echo; echo "the game said:"; sort -u "$work/game.out" | sed 's/^/  /'; fi
