#!/usr/bin/env bash
# The real binary meeting the desktop: its icon, the desktop icon's; its
# compose cache; a --scale too large for a 1024x768
# desktop is brought down to the largest whole scale that fits, and said so
# once on stderr; a scale that fits is kept without a word; on a desktop
# smaller than one screen the window is the largest 4:3 one it holds, placed
# on it, and the server ending under the game is a quit; with no display at
# all, --window says so in one line of its own.
# Usage: desktop_test.sh BINARY TOOL_DIR
bin=$(realpath "$1")
tools=$(realpath "$2")
source "$(dirname "$0")/xvfb.sh"
start_xvfb 1024x768
cd "$work"

# The window shows the desktop icon's artwork as its own icon.
SDL_AUDIODRIVER=dummy "$bin" --window 2>"$work/stderr" &
game=$!
pids+=($game)
win=$(find_window)
"$tools/window_probe" icon "$win" "$SQ_ICON_PNG" || fail "the window's icon is not the desktop icon $SQ_ICON_PNG"
kill "$game"
wait "$game" || true
[ ! -s "$work/stderr" ] || fail "the window with its icon said: $(cat "$work/stderr")"

# Xlib's parsed compose table (dead keys) is kept in the game's cache folder,
# made once a window has opened, so the next start reads it instead of
# parsing the locale's table again; a folder the player names in
# XCOMPOSECACHE is used instead and the game makes none. Xlib keeps no cache
# for root, for whom the game makes no folder either.
open_and_close() {  # ENV... : one window opened and closed, in a UTF-8 locale
  env LC_ALL=C.UTF-8 SDL_AUDIODRIVER=dummy "$@" "$bin" --window --scale 1 2>"$work/stderr" &
  game=$!
  pids+=($game)
  find_window >/dev/null
  kill "$game"
  wait "$game" || true
}
ours="$XDG_CACHE_HOME/shimmerquestling/compose"
open_and_close
open_and_close
if [ "$(id -u)" = 0 ]; then
  [ ! -e "$XDG_CACHE_HOME/shimmerquestling" ] || fail "root got a compose cache folder"
else
  [ -n "$(ls -A "$ours" 2>/dev/null)" ] || fail "no compose table cached in $ours after two windows"
  [ "$(stat -c %a "$ours")" = 700 ] || fail "the compose cache folder is not private: $(stat -c %a "$ours")"
fi
rm -rf "$XDG_CACHE_HOME"
mkdir -p "$work/own-cache"
open_and_close XCOMPOSECACHE="$work/own-cache"
[ ! -e "$XDG_CACHE_HOME" ] || fail "the game made its compose cache folder though XCOMPOSECACHE named one"
if [ "$(id -u)" != 0 ]; then
  [ -n "$(ls -A "$work/own-cache")" ] || fail "no compose table cached in the folder XCOMPOSECACHE names"
fi

while read -r scale size message; do
  SDL_AUDIODRIVER=dummy "$bin" --window --scale "$scale" 2>"$work/stderr" &
  game=$!
  pids+=($game)
  win=$(find_window)
  wait_for '[ "$(xdotool getwindowgeometry "$win" | sed -n "s/.*Geometry: //p")" = "$size" ]' 5 ||
    fail "--scale $scale: the window is $(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p'), not $size"
  kill "$game"
  wait "$game" || true
  if [ "$message" = - ]; then
    [ ! -s "$work/stderr" ] || fail "--scale $scale: said $(cat "$work/stderr")"
  else
    [ "$(cat "$work/stderr")" = "shimmerquestling: $message" ] || fail "--scale $scale: said '$(cat "$work/stderr")'"
  fi
done <<'TABLE'
16 640x480 --scale 16 does not fit the desktop (1024x768); using --scale 1
2 640x480 --scale 2 does not fit the desktop (1024x768); using --scale 1
1 640x480 -
TABLE

# Closing the window ends the program within a second, with status 0, in
# each wait: the title, the menu, a question, the play loop, the pause after
# a score; so does another client destroying the window under it, or
# having the program's connection to the display cut (xkill). A stop signal is not the player closing the window: it ends the
# program once and in order too (the run's recording is written, and says
# how the run ended), then ends the process by the signal itself, so that
# the caller sees 128 + its number.
# A command started with & here has SIGINT ignored (there is no job
# control), which the game would keep: it is started with SIGINT at its
# default, as from a terminal.
while read -r ending want keys; do
  rm -f run.sqr
  SDL_AUDIODRIVER=dummy python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])' "$bin" --window --scale 1 --record run.sqr 2>"$work/stderr" &
  game=$!
  pids+=($game)
  win=$(find_window)
  xdotool windowfocus --sync "$win"
  xdotool key x
  sleep 3  # the key is taken once the jingle has played
  [ "$keys" = - ] || for k in $keys; do xdotool key "$k"; sleep 0.3; done
  kill -0 "$game" 2>/dev/null || fail "the game ended before the window was closed (keys: $keys)"
  if [ "$ending" = close ]; then
    "$tools/window_probe" close "$win"
  elif [ "$ending" = destroy ]; then
    xdotool windowclose "$win"
  elif [ "$ending" = cut ]; then
    xkill -id "$win" >/dev/null
  else
    kill -"$ending" "$game"
  fi
  wait_for '! kill -0 $game 2>/dev/null' 1 || fail "$ending did not end the program within a second (keys: $keys)"
  status=0
  wait "$game" || status=$?
  [ "$status" -eq "$want" ] || fail "exit status $status after $ending, not $want (keys: $keys): $(cat "$work/stderr")"
  [ ! -s "$work/stderr" ] || fail "$ending (keys: $keys) said: $(cat "$work/stderr")"
  tail -1 run.sqr | grep -q "^end $want " || fail "the recording ended by $ending does not end with status $want: $(tail -1 run.sqr)"
  "$bin" --replay run.sqr --headless | grep -q 'matches the recording$' ||
    fail "the recording ended by $ending does not play back: $("$bin" --replay run.sqr --headless)"
done <<'TABLE'
close 0 -
close 0 M
close 0 M 0 Return 5 Return x Return
close 0 M 0 Return 0 Return x Return
destroy 0 -
destroy 0 M 0 Return
destroy 0 P
destroy 0 M 0 Return 0 Return x Return
cut 0 -
cut 0 M 0 Return
cut 0 P
TERM 143 -
HUP 129 M
INT 130 P
TERM 143 M 0 Return 0 Return x Return
TABLE

# A desktop smaller than one screen (320x200): the window fits it, whole and
# on the desktop, with or without a --scale (which says what it got instead).
start_xvfb 320x200
while read -r scale place message; do
  SDL_AUDIODRIVER=dummy "$bin" --window $( [ "$scale" = - ] || echo --scale "$scale") 2>"$work/stderr" &
  game=$!
  pids+=($game)
  win=$(find_window)
  # WIDTHxHEIGHT+X+Y, as X geometries are written.
  geometry() { xdotool getwindowgeometry --shell "$win" | awk -F= '{v[$1]=$2} END {printf "%sx%s%+d%+d", v["WIDTH"], v["HEIGHT"], v["X"], v["Y"]}'; }
  wait_for '[ "$(geometry)" = "$place" ]' 5 || fail "--scale $scale on 320x200: the window is at $(geometry), not $place"
  kill "$game"
  wait "$game" || true
  if [ "$message" = - ]; then
    [ ! -s "$work/stderr" ] || fail "--scale $scale on 320x200: said $(cat "$work/stderr")"
  else
    [ "$(cat "$work/stderr")" = "shimmerquestling: $message" ] || fail "--scale $scale on 320x200: said '$(cat "$work/stderr")'"
  fi
done <<'TABLE'
- 266x200+27+0 -
1 266x200+27+0 --scale 1 does not fit the desktop (320x200); using a window of 266x200
3 266x200+27+0 --scale 3 does not fit the desktop (320x200); using a window of 266x200
TABLE

# The display going away under the game (the server ends) is a quit too.
SDL_AUDIODRIVER=dummy "$bin" --window 2>"$work/stderr" &
game=$!
pids+=($game)
find_window >/dev/null
kill "$xvfb_pid"
wait_for '! kill -0 $game 2>/dev/null' 1 || fail "the display's end did not end the program within a second"
status=0
wait "$game" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after the display ended: $(cat "$work/stderr")"
[ ! -s "$work/stderr" ] || fail "the display's end said: $(cat "$work/stderr")"

# No display: our own line, and nothing from the libraries tried before it.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "$bin" --window 2>"$work/stderr" || status=$?
[ "$status" -eq 1 ] || fail "--window with no display: exit status $status"
[ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "--window with no display said more than one line: $(cat "$work/stderr")"
grep -q '^shimmerquestling: cannot open a window' "$work/stderr" || fail "--window with no display said: $(cat "$work/stderr")"
echo "ok: desktop"
