#!/usr/bin/env bash
# The real binary in a window under Xvfb: the title screen pixel by pixel
# (in the window and in screenshots), the screenshot key kept from the game,
# "H" at the menu giving the help screen, the keypad following NumLock,
# Alt+Enter kept from the game, Ctrl+Break at a line input, closing the
# window ending the program with exit status 0, and the standard board.
# Usage: screen_test.sh BINARY TOOL_DIR
bin=$(realpath "$1")
tools=$(realpath "$2")
source "$(dirname "$0")/xvfb.sh"
start_xvfb
cd "$work"

# Starts the game in a window (SDL's dummy audio driver) with the options
# given; sets $game and $win.
start_game() {
  SDL_AUDIODRIVER=dummy "$bin" --window "$@" 2>"$work/stderr" &
  game=$!
  pids+=($game)
  win=$(find_window)
}

# The game has ended with the status.
expect_status() {
  local status=0
  wait "$game" || status=$?
  [ "$status" -eq "$1" ] || fail "exit status $status $2: $(cat "$work/stderr")"
}

mkdir "$work/pictures"
XDG_PICTURES_DIR="$work/pictures" start_game --scale 2 --screenshot-at 1 at-one-second.png

wait_for '[ -s at-one-second.png ]' 10 || fail "--screenshot-at wrote nothing"
"$tools/window_probe" check title png at-one-second.png || fail "the --screenshot-at image is not the title screen"

# The blinking "2" changes between shown and hidden about four times a
# second (2 Hz); 2 s of looking see 6 to 10 changes.
changes=$("$tools/window_probe" blink "$win" 11 42)
[ "$changes" -ge 6 ] && [ "$changes" -le 10 ] || fail "the blinking 2 changed $changes times in 2 s"
# The rest of the title stays put.
changes=$("$tools/window_probe" blink "$win" 10 35)
[ "$changes" -eq 0 ] || fail "the title's name changed $changes times in 2 s"

# The window shows the title at scale 2.
sleep 0.3
"$tools/window_probe" check title window "$win" || fail "the window does not show the title screen"

# A resized window shows the largest whole scale that fits, centred on black.
xdotool windowmove --sync "$win" 0 0
xdotool windowsize --sync "$win" 1500 1100
sleep 0.3
"$tools/window_probe" check title window "$win" || fail "the resized window does not show the title centred"

# The screenshot key writes a new file in the pictures folder, says where,
# and never reaches the game, which stays at the title's wait for a key.
xdotool windowfocus --sync "$win"
xdotool key Print
wait_for 'ls pictures/shimmerquestling-*.png >/dev/null 2>&1' 5 || fail "the screenshot key wrote no file in XDG_PICTURES_DIR: $(ls -R)"
shot=$(ls pictures/shimmerquestling-*.png | head -1)
wait_for 'grep -qxF "shimmerquestling: screenshot $work/$shot" "$work/stderr"' 5 ||
  fail "the screenshot's place was not told: $(cat "$work/stderr")"
"$tools/window_probe" check title png "$shot" || fail "the screenshot key's image is not the title screen"
sleep 3  # past the jingle: a key that reached the buffer would end the title now
"$tools/window_probe" check title window "$win" || fail "the screenshot key left the title screen"

# Any key ends the title; "H" at the menu shows help, waiting at its prompt.
xdotool key x
sleep 0.5
xdotool key H
sleep 0.5
"$tools/window_probe" check help window "$win" || fail "H at the menu did not show the help screen"

# The keypad gives digits only while NumLock is on (Xvfb starts with it
# off): keypad 8 and 4 are Up and Left (refused and no move at the line's
# start), then 8 and 4 with NumLock on, then Up and Down (refused) once it is
# off again. Top-row digits and letters are themselves.
xdotool key KP_Up KP_Left 1
xdotool key Num_Lock
xdotool key KP_Up KP_Left a
xdotool key Num_Lock
xdotool key KP_Up KP_Down b
sleep 0.5
"$tools/window_probe" check help:184ab window "$win" || fail "the keypad did not follow NumLock"

# Alt+Enter belongs to the window (fullscreen): it must not end the line.
# Ctrl+Break at the line input stops the program after one more key.
xdotool key alt+Return
sleep 0.3
xdotool key alt+Return
sleep 0.3
xdotool key ctrl+Pause
sleep 0.3
kill -0 "$game" 2>/dev/null || fail "the program ended before the key after *Break*"
xdotool key z
wait_for '! kill -0 $game 2>/dev/null' 5 || fail "Ctrl+Break and a key did not end the program"
expect_status 0 "after Ctrl+Break"

# A screenshot that cannot be written says why; closing the window, here
# while the jingle plays, ends the program as endProgram does.
XDG_PICTURES_DIR="$work/missing" start_game --scale 1
xdotool windowfocus --sync "$win"
xdotool key Print
wait_for 'grep -q "^shimmerquestling: no screenshot: $work/missing/shimmerquestling-.*\.png: No such file or directory$" "$work/stderr"' 5 ||
  fail "a screenshot into a missing folder: $(cat "$work/stderr")"
"$tools/window_probe" close "$win"
wait_for '! kill -0 $game 2>/dev/null' 5 || fail "closing the window did not end the program"
expect_status 0 "after closing the window"
# "P" gives the standard board: a screenshot of it holds walls, crystals,
# the person on its start cell and the status line, each pixel for pixel.
start_game --scale 1
xdotool windowfocus --sync "$win"
xdotool key x
sleep 3  # the key is taken once the jingle has played
xdotool key P
sleep 0.5
# Without XDG_PICTURES_DIR the screenshot goes to the data folder.
xdotool key Print
data="$XDG_DATA_HOME/shimmerquestling"
wait_for 'ls "$data"/shimmerquestling-*.png >/dev/null 2>&1' 5 || fail "the screenshot key wrote no file in the data folder on the board: $(ls -R)"
"$tools/window_probe" board "$(ls "$data"/shimmerquestling-*.png | head -1)" || fail "the board's screenshot is not a fresh board"
"$tools/window_probe" close "$win"
wait "$game" || fail "the game failed on the board: $(cat "$work/stderr")"
# --daily gives the date's board, cell for cell as the headless game draws
# it; its recording names the board, and the verifier finds that board in it.
# The screenshot goes to the pictures folder the player's user-dirs.dirs names.
mkdir -p "$XDG_CONFIG_HOME" "$HOME/Bilder"
printf '# written by xdg-user-dirs-update\nXDG_PICTURES_DIR="$HOME/Bilder"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
shots="$HOME/Bilder"
start_game --scale 1 --daily 2026-12-25 --record daily.sqr
xdotool windowfocus --sync "$win"
xdotool key x
sleep 3
xdotool key P
sleep 0.5
rm -f "$data"/shimmerquestling-*.png
xdotool key Print
wait_for 'ls "$shots"/shimmerquestling-*.png >/dev/null 2>&1' 5 ||
  fail "the screenshot key wrote no file in user-dirs' pictures folder on the daily board: $(ls -R "$work")"
[ -z "$(ls "$data"/shimmerquestling-*.png 2>/dev/null)" ] || fail "the screenshot went to the data folder, not user-dirs' pictures folder"
"$tools/window_probe" daily 2026-12-25 "$(ls "$shots"/shimmerquestling-*.png | head -1)" ||
  fail "the window's board is not the board of 2026-12-25"
"$tools/window_probe" close "$win"
wait "$game" || fail "the game failed on the daily board: $(cat "$work/stderr")"
grep -qx 'board daily 2026-12-25' daily.sqr || fail "the recording does not name its board"
verdict=$("$bin" --verify daily.sqr) && fail "a game left half-way was verified: $verdict"
case "$verdict" in *'"rule":"no-finished-game"'*) ;; *) fail "the window's daily recording: $verdict" ;; esac
echo "window screen test passed"
