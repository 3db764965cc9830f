#!/usr/bin/env bash
# Gamepads in a real window under Xvfb: gamepad_drive runs the real window
# host and game with SDL's virtual controllers and checks what they did; here
# the window only gets the keyboard focus, which SDL's controller input needs.
# Usage: gamepad_test.sh BINARY TOOL_DIR
tools=$(realpath "$2")
source "$(dirname "$0")/xvfb.sh"
start_xvfb
cd "$work"

SDL_AUDIODRIVER=dummy "$tools/gamepad_drive" >"$work/stdout" 2>"$work/stderr" &
drive=$!
pids+=($drive)
win=$(find_window)
xdotool windowfocus --sync "$win"
status=0
wait "$drive" || status=$?
cat "$work/stdout"
[ "$status" -eq 0 ] || fail "gamepad_drive ended with status $status: $(cat "$work/stderr")"
