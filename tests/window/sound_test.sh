#!/usr/bin/env bash
# Sound through the window host, recorded with SDL's disk audio driver, and
# through the terminal's, recorded with ALSA's file device: the real binary's
# title jingle, playTone(800, 1), and the melody's timing with and without
# sound.
# Usage: sound_test.sh BINARY TOOL_DIR
bin=$(realpath "$1")
tools=$(realpath "$2")
source "$(dirname "$0")/xvfb.sh"
start_xvfb
cd "$work"
export SDL_AUDIODRIVER=disk
rate=48000

# Within 3 % of the expected seconds.
near() { awk -v got="$1" -v want="$2" 'BEGIN { d = got - want; exit !(d <= 0.03 * want && -d <= 0.03 * want) }'; }

# The jingle "MF cdegc": C, D, E, G, C of the fourth octave, each 0.4375 s of
# tone and 0.0625 s of silence, 2.5 s in all; the last tone ends 2.4375 s
# after the first began.
SDL_DISKAUDIOFILE=jingle.raw "$bin" --window --scale 1 2>"$work/stderr" &
game=$!
pids+=($game)
win=$(find_window)
sleep 4
"$tools/window_probe" close "$win"
wait "$game" || fail "the game failed: $(cat "$work/stderr")"
"$tools/sound_check" jingle.raw $rate 1047:0.4375 1175:0.4375 1319:0.4375 1568:0.4375 1047:0.4375 --span 2.4375 ||
  fail "the jingle is not C D E G C"

# The terminal plays the same sound through ALSA (the terminal here is a
# pseudo-terminal; Ctrl+Q quits 5 s in). ALSA's configuration is
# replaced by one whose default device writes what it plays to a file, as
# mono 32-bit floats, over the null device.
cat >alsa.conf <<EOF
pcm.!default { type file; slave.pcm "quiet"; file "$work/terminal.raw"; format "raw" }
pcm.quiet { type null }
EOF
(sleep 5; printf '\021') | ALSA_CONFIG_PATH="$work/alsa.conf" TERM=xterm \
  script -qec "env -u DISPLAY -u WAYLAND_DISPLAY '$bin' --terminal" /dev/null >/dev/null ||
  fail "the game in the terminal failed"
"$tools/sound_check" terminal.raw $rate 1047:0.4375 1175:0.4375 1319:0.4375 1568:0.4375 1047:0.4375 --span 2.4375 ||
  fail "the terminal's jingle is not C D E G C"
# Half a second after the jingle the terminal's audio thread sleeps: the
# file holds about 3 s, not the 5 s the game ran.
bytes=$(stat -c %s terminal.raw)
[ "$bytes" -lt $((rate * 4 * 4)) ] || fail "the terminal's audio thread played $bytes bytes: it did not sleep after the jingle"

# No sound device at all (ALSA's default names a card that is not there, of
# which its library complains on stderr):
# none of the audio library's own complaints reach stderr, only one line
# saying the game plays silent, from the window and from the terminal.
echo 'pcm.!default { type hw; card NoSuchCard }' >nocard.conf
SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH="$work/nocard.conf" "$bin" --window --scale 1 2>"$work/nocard.err" &
game=$!
pids+=($game)
win=$(find_window)
sleep 0.5
"$tools/window_probe" close "$win"
wait "$game" || fail "the game without a sound device failed: $(cat "$work/nocard.err")"
[ "$(wc -l <"$work/nocard.err")" = 1 ] &&
  grep -q '^shimmerquestling: no sound device (.*); the game plays silent$' "$work/nocard.err" ||
  fail "the window without a sound device said: $(cat "$work/nocard.err")"
(sleep 1; printf '\021') | ALSA_CONFIG_PATH="$work/nocard.conf" TERM=xterm \
  script -qec "env -u DISPLAY -u WAYLAND_DISPLAY '$bin' --terminal 2>'$work/nocard.err'" /dev/null >/dev/null ||
  fail "the game in the terminal without a sound device failed"
[ "$(wc -l <"$work/nocard.err")" = 1 ] &&
  grep -q '^shimmerquestling: no sound device (.*); the game played silent$' "$work/nocard.err" ||
  fail "the terminal without a sound device said: $(cat "$work/nocard.err")"

# playTone(800, 1): about 55 ms of 800 Hz, and the call does not wait for it.
SDL_DISKAUDIOFILE=tone.raw "$tools/sound_probe" tone >tone.out || fail "sound_probe tone failed"
"$tools/sound_check" tone.raw $rate 800:0.05495 || fail "playTone(800, 1) is not 55 ms of 800 Hz"
read -r _ returned _ played <tone.out
awk -v t="$returned" 'BEGIN { exit !(t < 0.03) }' || fail "playTone waited $returned s"
# The game thread hears of the end within the device's buffers (10 ms each;
# the disk driver may run a buffer ahead of the clock),
# with room for a machine busy with other tests.
awk -v t="$played" 'BEGIN { exit !(t >= 0.04 && t < 0.15) }' || fail "the tone played out after $played s"

# After a second of silence the audio thread sleeps; the tone wakes it and
# still plays out as promptly.
SDL_DISKAUDIOFILE=quiet.raw "$tools/sound_probe" quiet-tone >quiet.out || fail "sound_probe quiet-tone failed"
"$tools/sound_check" quiet.raw $rate 800:0.05495 || fail "after silence, playTone(800, 1) is not 55 ms of 800 Hz"
read -r _ returned _ played <quiet.out
awk -v t="$played" 'BEGIN { exit !(t >= 0.04 && t < 0.15) }' || fail "after silence, the tone played out after $played s"
# The disk driver writes as the device plays: 1.25 s of wall time, of which
# the half second before the thread slept and what followed the tone.
bytes=$(stat -c %s quiet.raw)
[ "$bytes" -lt $((rate * 4)) ] || fail "the audio thread played $bytes bytes: it did not sleep through the silence"

# playMelody returns when the melody has played: 2.5 s, with sound or muted.
SDL_DISKAUDIOFILE=melody.raw "$tools/sound_probe" melody >melody.out || fail "sound_probe melody failed"
read -r _ seconds <melody.out
near "$seconds" 2.5 || fail "playMelody took $seconds s with sound"
"$tools/sound_probe" melody --mute >muted.out || fail "sound_probe melody --mute failed"
read -r _ seconds <muted.out
near "$seconds" 2.5 || fail "playMelody took $seconds s muted"
[ ! -s muted.raw ] || fail "--mute opened the audio device"
echo "window sound test passed"
