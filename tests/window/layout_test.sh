#!/usr/bin/env bash
# The real binary under real keyboard layouts: what a line takes is what the
# layout types (French é è ç à on the unshifted top row and its digits with
# Shift; German Shift+7, 2 and 0, and AltGr+Q typing @, never an Alt code),
# while outside a line the top-row keys give their digits without Shift
# whatever the layout types there, so the person moves with them. The game's
# own recording tells which keys reached the program, in order.
# Usage: layout_test.sh BINARY TOOL_DIR
bin=$(realpath "$1")
tools=$(realpath "$2")
source "$(dirname "$0")/xvfb.sh"
start_xvfb
cd "$work"

# Each row: the layout; the keys typed as the crystals' name (xdotool key
# names, "+" holding a modifier) and the codes they must give; two keys
# pressed on the board (the top-row 2 and 8, unshifted) and their codes.
while IFS='|' read -r layout name_keys name_codes board_keys board_codes; do
  setxkbmap "$layout" || fail "setxkbmap $layout failed"
  rm -f run.sqr
  SDL_AUDIODRIVER=dummy "$bin" --window --scale 1 --record run.sqr 2>"$work/stderr" &
  game=$!
  pids+=($game)
  win=$(find_window)
  xdotool windowfocus --sync "$win"
  xdotool key x
  sleep 3  # the key is taken once the jingle has played
  # The custom world: 5 walls and 3 crystals, typed as the layout types
  # digits (with Shift on a French one), then the name.
  xdotool key m
  sleep 0.5
  # Each answer waits for its question: keys typed ahead of a line count
  # as typed outside one.
  for answer in "5 Return" "3 Return" "$name_keys Return"; do
    xdotool key $answer
    sleep 1
  done
  xdotool key $board_keys
  sleep 0.5
  "$tools/window_probe" close "$win"
  wait "$game" || fail "$layout: the game failed: $(cat "$work/stderr")"
  got=$(grep '^key ' run.sqr | cut -d' ' -f3 | paste -sd' ')
  want="78 6d 35 0d 33 0d $name_codes 0d $board_codes"
  [ "$got" = "$want" ] || fail "$layout: the keys reached the game as '$got', not '$want'"
done <<'TABLE'
fr|eacute egrave ccedilla agrave shift+5|82 8a 87 85 35|eacute underscore|32 38
de|shift+7 shift+2 shift+0 ISO_Level3_Shift+q z|2f 22 3d 40 7a|2 8|32 38
us|shift+5 shift+2 a|25 40 61|2 8|32 38
TABLE
echo "ok: layout"
