#!/usr/bin/env bash
# The real binary in a real terminal: a tmux pane of 80x30 on a private
# server. Usage: terminal_test.sh BINARY CASE. Each case starts the game in
# the pane from a small shell script that records the terminal's modes
# before and after, then reads the pane back with capture-pane.
set -euo pipefail
bin="$(realpath "$1")"
case_name="$2"
here="$(dirname "$(realpath "$0")")"
export LC_ALL=C.UTF-8
work="$(mktemp -d)"
sock="sq-terminal-$case_name-$$"
tm() { tmux -L "$sock" "$@"; }
# The watchdog is signalled only while it is still this script's child: once
# it has fired and ended, its pid may belong to a process of another test.
ours() { [ "$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')" = "$$" ]; }
cleanup() {
  [ -n "${watchdog:-}" ] && ours "$watchdog" && kill "$watchdog" 2>/dev/null
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Bytes put into the pane's input as the terminal itself sends them go in
# with TIOCSTI, which the kernel allows a process on another terminal only
# as root: as a user, the cases that need it are skipped and say why.
needs_tiocsti() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "terminal.$case_name: putting bytes into the pane's input (TIOCSTI) needs root; skipped as a user" >&2
    exit 77
  fi
}

fail() {
  echo "FAIL ($case_name): $*" >&2
  echo "--- pane:" >&2
  if [ -s "$work/pane.last" ]; then cat "$work/pane.last" >&2; else tm capture-pane -p -e 2>/dev/null | cat -v >&2 || true; fi
  exit 1
}

# A case still running after this long fails on its own, well before the
# test runner's limit: the runner's kill would leave the tmux server and the
# game behind. The watchdog keeps the pane, ends the server (and with it the
# game and whatever waits on the pane), then tells this script.
deadline="${SQ_TERMINAL_TEST_SECONDS:-50}"
trap 'fail "still running after $deadline s"' USR1
(
  trap 'kill "$nap" 2>/dev/null; exit 0' TERM
  sleep "$deadline" &
  nap=$!
  wait "$nap"
  tmux -L "$(cat "$work/socket" 2>/dev/null)" capture-pane -p -e 2>/dev/null | cat -v >"$work/pane.last"
  # Where the game was: its state, the kernel wait it sat in, its system call.
  for p in $(pgrep -P "$(cat "$work/shell.pid" 2>/dev/null)" 2>/dev/null); do
    echo "--- process $p ($(ps -o comm=,stat= -p "$p")): wchan $(cat /proc/"$p"/wchan 2>/dev/null)," \
         "syscall $(cut -d' ' -f1 /proc/"$p"/syscall 2>/dev/null)" >>"$work/pane.last"
  done
  tmux -L "$(cat "$work/socket" 2>/dev/null)" kill-server 2>/dev/null
  kill -USR1 $$
) &
watchdog=$!

# The pane runs this: the game in a fresh directory, with its data folder
# in it ($table), then the modes again.
table="$work/data/shimmerquestling"
cat >"$work/run.sh" <<RUN
#!/bin/sh
cd "$work"
stty -g >before
echo \$\$ >shell.pid
[ -f env ] && . ./env
export XDG_DATA_HOME="$work/data"
"$bin" --terminal \$(cat args 2>/dev/null)
echo \$? >status
stty -g >after
echo "== shell again =="
# A case may have the shell ignore SIGHUP for the game; what waits in the
# pane after it must still end with the pane.
trap - HUP
exec sleep 600
RUN
chmod +x "$work/run.sh"

start() {
  echo "$sock" >"$work/socket"
  tm -f /dev/null new-session -d -x 80 -y 30 -e LC_ALL=C.UTF-8 -e TERM=tmux-256color \
    "$work/run.sh"
  tm set-option -g default-terminal tmux-256color >/dev/null
  title_before="$(tm display -p '#{pane_title}')"
}

# Starts the game and takes it past the title (the key is taken once the jingle has played).
start_at_menu() {
  start
  wait_for "Shimmerquestling!"
  tm send-keys x
  wait_for "Need help? Type H"
}

# Waits until the plain pane holds the text (up to $2 seconds, default 6).
# The pane is read whole before grep looks at it: a grep -q or a head that
# stops reading early would kill capture-pane with SIGPIPE mid-write, which
# pipefail counts as a failure whatever grep found.
wait_for() {
  local text="$1" limit="${2:-6}" i
  for ((i = 0; i < limit * 20; i++)); do
    grep -qF -- "$text" <<<"$(tm capture-pane -p)" && return 0
    sleep 0.05
  done
  fail "never showed: $text"
}

# Waits until the pane's output captured to the file (pipe-pane) holds all
# the game wrote: the capture runs behind the pane, and the shell's line
# after the game comes through it last.
wait_captured() {
  local i
  for ((i = 0; i < 100; i++)); do
    grep -qF "== shell again ==" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "the capture of the pane's output in $1 never ended"
}

row() { tm capture-pane -p | sed -n "${1}p"; }
row_coloured() { tm capture-pane -p -e | sed -n "${1}p"; }

# expect_at ROW COLUMN TEXT [SGR]: the text stands at the row and column,
# and in the pane's own colour codes it follows the SGR sequence given.
expect_at() {
  local r="$1" c="$2" text="$3" sgr="${4:-}" line
  line="$(row "$r")"
  [ "${line:c-1:${#text}}" = "$text" ] || fail "row $r column $c: expected '$text', row is '$line'"
  if [ -n "$sgr" ]; then
    row_coloured "$r" | grep -qF -- "$sgr$text" || fail "row $r: '$text' not in colours $(printf %q "$sgr")"
  fi
}

# The game has ended with the status and the terminal is as it was.
expect_restored() {
  local status="$1" i
  # The shell makes the file before stty has written into it: wait for its text.
  for ((i = 0; i < 100; i++)); do [ -s "$work/after" ] && break; sleep 0.05; done
  [ -s "$work/after" ] || fail "the game did not end"
  [ "$(cat "$work/status")" = "$status" ] || fail "exit status $(cat "$work/status"), expected $status"
  cmp -s "$work/before" "$work/after" || fail "terminal modes not restored: $(cat "$work/before") vs $(cat "$work/after")"
  [ "$(tm display -p '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
  [ "$(tm display -p '#{cursor_flag}')" = 1 ] || fail "cursor left hidden"
  [ "$(tm display -p '#{pane_title}')" = "$title_before" ] || fail "pane title changed to $(tm display -p '#{pane_title}')"
  wait_for "== shell again =="
}

# Plays a standard game to its result with the route finder reading the pane;
# a board with a crystal no path reaches is left with Ctrl+Q for a new one.
play_standard_to_result() {
  local try
  for ((try = 0; try < 6; try++)); do
    start_at_menu
    tm send-keys P
    wait_for "Crystals:"
    "${on_board:-true}"
    if python3 "$here/play_standard.py" "$sock"; then
      wait_for "It took you"
      return 0
    fi
    tm send-keys C-q
    expect_restored 0
    restart
    rm -f "$work/step"
  done
  fail "no board could be finished"
}

# Milliseconds since the epoch.
now_ms() { date +%s%3N; }

replays="$(realpath "$(dirname "$0")/../replays")"
# The verdict a watched replay printed once the terminal was back, as one line
# without the program's name (the form the headless check prints).
said_verdict() { tm capture-pane -p -J | sed -n 's/^shimmerquestling: replay:/replay:/p'; }

game_pid() { pgrep -P "$(cat "$work/shell.pid")" -x "$(basename "$bin" | cut -c1-15)"; }

# A fresh pane for the next run of a case that starts the game more than
# once, on a server of its own: the last one may still be shutting down.
runs=0
restart() {
  tm kill-server 2>/dev/null || true
  runs=$((runs + 1))
  sock="sq-terminal-$case_name-$$-$runs"
  rm -f "$work/after" "$work/status" "$work/before"
}

# From the menu: a custom world of no walls, $1 crystals named "x".
answer_custom_world() {
  tm send-keys M; wait_for "How many walls will there be?"
  tm send-keys 0 Enter; wait_for "How many crystals will there be?"
  tm send-keys "$1" Enter; wait_for "What will the crystals be called?"
  tm send-keys x Enter
}

# Takes a newly started game to one of its waits.
reach() {
  case "$1" in
    title) start; wait_for "Shimmerquestling!" ;;
    menu) start_at_menu ;;
    line_input) start_at_menu; tm send-keys M; wait_for "How many walls will there be?" ;;
    play_loop) start_at_menu; answer_custom_world 5; wait_for "x:       0" ;;
    result_pause) start_at_menu; answer_custom_world 0; wait_for "Your score is" ;;
    break_report)  # Ctrl+C at a line input: "*Break*", then a key ends the program
      start_at_menu
      tm send-keys H; wait_for "ck must be on"
      tm send-keys C-c; wait_for "Hit any key to return to system"
      ;;
    *) fail "no such state: $1" ;;
  esac
}

# The game ends within a second of what was just done to it.
expect_ended_soon() {
  local i
  for ((i = 0; i < 20; i++)); do [ -f "$work/status" ] && return 0; sleep 0.05; done
  fail "still running a second later"
}

ESC=$'\e'
case "$case_name" in
  title_help_menu)
    start
    wait_for "Shimmerquestling!"
    expect_at 10 35 "Shimmerquestling!" "${ESC}[31m"
    expect_at 11 42 "2" "${ESC}[5m${ESC}[93m"  # blinking yellow
    expect_at 16 30 "A crystal hunt" "${ESC}[35m"
    tm send-keys x  # taken once the jingle has played
    wait_for "Need help? Type H"
    expect_at 1 1 "Would you like to play Shimmerquestling! or make your own world[P or M]" "${ESC}[37m${ESC}[40m"
    expect_at 2 1 "Need help? Type H"
    tm send-keys H
    wait_for "ck must be on"
    [ "$(row 1)" = "To make the person move use these keys: 6= right 4=left 8=up 2=dwn. Note, Numl-o" ] ||
      fail "help row 1 is '$(row 1)'"
    expect_at 2 1 "ck must be on at all times."
    expect_at 3 1 " The object of the game"
    expect_at 5 1 " in less time than the other player."
    expect_at 6 1 "?"
    # The line input's cursor is shown where the reply goes.
    [ "$(tm display -p '#{cursor_flag} #{cursor_y} #{cursor_x}')" = "1 5 2" ] ||
      fail "line input cursor: $(tm display -p '#{cursor_flag} #{cursor_y} #{cursor_x}')"
    tm send-keys Enter
    wait_for "Need help? Type H"
    expect_at 1 1 "Would you like to play"
    tm send-keys C-q
    expect_restored 0
    # The last text screen stays in view after the game, as on the console.
    grep -qF "Need help? Type H" <<<"$(tm capture-pane -p)" || fail "the last screen is not left in view"
    ;;

  too_small)
    start
    wait_for "Shimmerquestling!"
    tm resize-window -x 60 -y 20
    # One size is asked for, the board's, already at the title.
    wait_for "Please enlarge this terminal to 80x30 (it is 60x20)."
    tm send-keys x  # the game goes on meanwhile: this key ends the title wait
    sleep 3
    tm resize-window -x 80 -y 25
    wait_for "Please enlarge this terminal to 80x30 (it is 80x25)."
    tm resize-window -x 80 -y 30
    wait_for "Need help? Type H"
    expect_at 1 1 "Would you like to play Shimmerquestling! or make your own world[P or M]"
    grep -qF "enlarge" <<<"$(tm capture-pane -p)" && fail "the request stayed"
    # Ctrl+C at the help screen's line input ends the program as Ctrl+Break does.
    tm send-keys H
    wait_for "ck must be on"
    tm send-keys C-c
    wait_for "Hit any key to return to system"
    expect_at 6 3 "*Break*"
    tm send-keys y
    expect_restored 0
    ;;

  hostile_name)
    start_at_menu
    tm send-keys M
    wait_for "How many walls will there be?"
    tm send-keys 0 Enter
    wait_for "How many crystals will there be?"
    tm send-keys 9 Enter  # more than one: a lone crystal may land under the start cell
    wait_for "What will the crystals be called?"
    # Typed as keys: raw escape sequences and control bytes (an unknown
    # sequence is no key, ^G rings), then the glyph forms of the 8-bit controls CSI (155),
    # OSC (157), ST (156) and DCS (144). Were those codes sent as bytes they
    # would clear the pane and set its title.
    tm send-keys -H 1b 5b 33 31 6d 07 41 1b 5b 3f 31 30 34 39 6c
    tm send-keys -l '←'  # the glyph of code 27 is typed text, not Esc: it rings
    tm send-keys -l '¢2J¥0;pwned£É¢31m'
    tm send-keys Enter
    name='A¢2J¥0;pwned£É¢31m'
    wait_for "$name:       0"
    expect_at 30 1 "$name:       0" "${ESC}[35m"
    tm send-keys C-q
    expect_restored 0
    ;;

  signals)
    # A stop signal ends the game once, in order, and the shell sees the
    # signal (128 + its number); SIGQUIT and a crash give the terminal back
    # and then take their own course. In every wait of the game.
    while read -r state sig status; do
      restart
      reach "$state"
      kill -"$sig" "$(game_pid)"
      expect_ended_soon
      expect_restored "$status"
    done <<'TABLE'
title TERM 143
menu HUP 129
line_input INT 130
play_loop TERM 143
result_pause HUP 129
break_report INT 130
play_loop QUIT 131
title SEGV 139
TABLE
    # A stop signal ignored by whoever started the game stays ignored.
    restart
    echo 'trap "" HUP' >"$work/env"
    reach menu
    kill -HUP "$(game_pid)"
    sleep 0.5
    tm send-keys H
    wait_for "ck must be on"
    tm send-keys C-q
    expect_restored 0
    ;;

  quit_everywhere)
    # Ctrl+Q ends the game within a second in every wait, with status 0.
    while read -r state status; do
      restart
      reach "$state"
      tm send-keys C-q
      expect_ended_soon
      expect_restored "$status"
    done <<'TABLE'
title 0
menu 0
line_input 0
play_loop 0
result_pause 0
break_report 0
TABLE
    ;;

  stop_continue)
    # Stopped by SIGSTOP, which it cannot see, the game is given back a
    # terminal the shell put in line mode and wrote on; continued, it takes
    # the terminal back into its modes and redraws. (SIGTSTP would not stop
    # it here: the pane's shell has no job control.)
    start_at_menu
    tty="$(tm display -p '#{pane_tty}')"
    playing="$(stty -F "$tty" -g)"
    pid="$(game_pid)"
    kill -STOP "$pid"
    for ((i = 0; i < 40; i++)); do [ "$(ps -o state= -p "$pid")" = T ] && break; sleep 0.05; done
    [ "$(ps -o state= -p "$pid")" = T ] || fail "SIGSTOP did not stop the game"
    stty -F "$tty" sane
    printf '\r\n[1]+  Stopped  shimmerquestling\r\n' >"$tty"
    wait_for "Stopped"
    kill -CONT "$pid"
    for ((i = 0; i < 40; i++)); do grep -qF Stopped <<<"$(tm capture-pane -p)" || break; sleep 0.05; done
    grep -qF Stopped <<<"$(tm capture-pane -p)" && fail "SIGSTOP: the screen was not drawn again"
    expect_at 1 1 "Would you like to play Shimmerquestling! or make your own world[P or M]"
    [ "$(stty -F "$tty" -g)" = "$playing" ] || fail "SIGSTOP: the game's modes were not put back: $(stty -F "$tty" -a)"
    tm send-keys H  # and keys reach it as before
    wait_for "ck must be on"
    tm send-keys C-q
    expect_restored 0
    ;;

  typed_symbols)
    # The symbols of the codes below 32 typed as text are no control keys:
    # the heart is not Ctrl+C, the note not Enter, the bar not Backspace.
    start_at_menu
    tm send-keys M
    wait_for "How many walls will there be?"
    tm send-keys 0 Enter
    wait_for "How many crystals will there be?"
    tm send-keys 0 Enter
    wait_for "What will the crystals be called?"
    tm send-keys -l 'I ♥ gems♪◘!'
    tm send-keys Enter
    wait_for "Your score is"
    # At the pause after the score too.
    tm send-keys -l '♥'
    sleep 0.3
    grep -qF "Break" <<<"$(tm capture-pane -p)" && fail "a heart broke the pause"
    tm send-keys Enter
    expect_restored 0
    restart
    start_at_menu
    tm send-keys M
    wait_for "How many walls will there be?"
    # Both answers typed ahead. Nine crystals, not one: the board comes from
    # the clock, and a lone crystal lands under the start cell about once in
    # 1700 boards, which ends the game at once (with nine, never in practice).
    tm send-keys 0 Enter 9 Enter
    wait_for "What will the crystals be called?"
    tm send-keys -l 'I ♥ gems♪◘!'
    tm send-keys Enter
    wait_for "I  gems!:       0"
    tm send-keys C-q
    expect_restored 0
    ;;

  refused_terminals)
    # A terminal that cannot place the cursor, or whose size neither it nor
    # its type gives, is refused with one line; the terminal is left as it was.
    printf 'sq-nosize|cursor addressing and no size,\n\tcup=\\E[%%i%%p1%%d;%%p2%%dH, clear=\\E[H\\E[2J,\n' >"$work/nosize.src"
    tic -o "$work/terminfo" "$work/nosize.src"
    while IFS=$'\t' read -r setting message; do
      restart
      echo "$setting" >"$work/env"
      start
      wait_for "$message"
      expect_restored 1
      [ "$(tm capture-pane -p | grep -c shimmerquestling:)" = 1 ] || fail "more than one line: $(tm capture-pane -p)"
    done <<'TABLE'
export TERM=dumb	the terminal type in TERM cannot place the cursor
export TERMINFO="$PWD/terminfo" TERM=sq-nosize; stty rows 0 cols 0	the terminal does not say how large it is
TABLE
    ;;

  board)
    # The standard game's board as glyphs, the person on its start cell and the status line.
    start_at_menu
    tm send-keys P
    wait_for "Crystals:"
    expect_at 30 1 "   Crystals:   0" "${ESC}[35m"
    for ((i = 0; i < 40; i++)); do line="$(row 12)"; [ "${line:39:1}" = "☻" ] && break; sleep 0.05; done
    expect_at 12 40 "☻"  # drawn by the play loop's first pass
    walls=$(tm capture-pane -p -S 0 -E 28 | grep -o '█' | wc -l)
    crystals=$(tm capture-pane -p -S 0 -E 28 | grep -o '☼' | wc -l)
    # 420 placements on 2320 cells leave a few less walls; the crystals may hide one under another.
    [ "$walls" -gt 300 ] && [ "$walls" -le 420 ] || fail "$walls walls on the board"
    [ "$crystals" -ge 1 ] && [ "$crystals" -le 20 ] || fail "$crystals crystals on the board"
    grep -qF "${ESC}[32m" <<<"$(row_coloured 5)" || grep -qF "${ESC}[32m█" <<<"$(tm capture-pane -p -e -S 0 -E 28)" || fail "walls are not green"
    grep -qF "${ESC}[93m☼" <<<"$(tm capture-pane -p -e -S 0 -E 28)" || fail "crystals are not yellow"
    tm send-keys C-q
    expect_restored 0
    ;;

  daily)
    # --daily gives the date's board, glyph for glyph as the headless game
    # draws it, whatever the clock; the recording names the board and the
    # verifier finds that board in it.
    echo "--daily 2026-12-25 --record $work/daily.sqr" >"$work/args"
    start_at_menu
    tm send-keys P
    wait_for "Board of 2026-12-25"
    for ((i = 0; i < 40; i++)); do line="$(row 12)"; [ "${line:39:1}" = "☻" ] && break; sleep 0.05; done
    expect_at 30 61 "Board of 2026-12-25" "${ESC}[35m"
    "$SQ_DAILY_BOARD_TEXT" 2026-12-25 >"$work/want"
    tm capture-pane -p | head -30 | sed 's/ *$//' >"$work/got"
    diff "$work/want" "$work/got" >&2 || fail "the pane's board is not the board of 2026-12-25"
    tm send-keys C-q
    expect_restored 0
    grep -qx 'board daily 2026-12-25' "$work/daily.sqr" || fail "the recording does not name its board"
    out="$("$bin" --verify "$work/daily.sqr")" && fail "a game left half-way was verified: $out"
    case "$out" in *'"rule":"no-finished-game"'*) ;; *) fail "the terminal's daily recording: $out" ;; esac
    ;;

  numbered_board)
    # --board N plays standard board N without reading the clock for it: the
    # recording names the board, reads the clock once at set-up, and shows
    # there the very board tests/replays/standard.sqr drew from its clock.
    echo "--board 18508 --record $work/numbered.sqr" >"$work/args"
    start_at_menu
    tm send-keys P
    wait_for "Crystals:"
    tm send-keys C-q
    expect_restored 0
    grep -qx 'board standard 18508' "$work/numbered.sqr" || fail "the recording does not name its board"
    [ "$(grep -c '^clock ' "$work/numbered.sqr")" = 1 ] || fail "the clock was read for the board: $(grep '^clock ' "$work/numbered.sqr")"
    want="$(grep '^clock ' "$replays/standard.sqr" | sed -n 2p | cut -d' ' -f4)"
    got="$(grep '^clock ' "$work/numbered.sqr" | cut -d' ' -f4)"
    [ "$got" = "$want" ] || fail "board 18508 shows $got, the clock's board 18508 $want"
    out="$("$bin" --replay "$work/numbered.sqr" --headless)" || fail "the recording did not play back: $out"
    ;;

  custom_questions)
    # The custom world's questions and both refusals, as a player sees them.
    start_at_menu
    tm send-keys M
    wait_for "How many walls will there be?"
    tm send-keys 1000 Enter
    wait_for "That won't work: too many walls."
    expect_at 2 1 "? 1000"
    tm send-keys Enter
    wait_for "How many walls will there be?"
    for ((i = 0; i < 40; i++)); do line="$(row 2)"; [ "$line" = "? " ] || [ "$line" = "?" ] && break; sleep 0.05; done
    [ "$(row 2)" = "? " ] || [ "$(row 2)" = "?" ] || fail "the walls refusal did not clear the screen: row 2 is '$(row 2)'"
    tm send-keys 12 Enter 101 Enter
    wait_for "That won't work: too many crystals."
    tm send-keys Enter
    wait_for "? 12"
    for ((i = 0; i < 40; i++)); do [ "$(row 7)" = "How many crystals will there be?" ] && break; sleep 0.05; done
    expect_at 1 1 "How many walls will there be?"
    expect_at 3 1 "How many crystals will there be?"
    expect_at 4 1 "? 101"
    expect_at 5 1 "That won't work: too many crystals."
    expect_at 7 1 "How many crystals will there be?"
    tm send-keys abc Enter
    wait_for "Redo from start"
    expect_at 9 1 ""
    expect_at 10 1 "Redo from start"
    tm send-keys C-q
    expect_restored 0
    ;;

  instrumented)
    # The benchmarks' switches: the naive host plays as the real one does,
    # and the latency log times the keys that moved the person.
    printf 'export SQ_NAIVE_HOST=1 SQ_LATENCY_LOG=%s\n' "$work/latency.log" >"$work/env"
    start_at_menu
    tm send-keys P
    wait_for "Crystals:"
    for k in 4 6 4 6 8 2 8 2; do tm send-keys "$k"; sleep 0.1; done
    tm send-keys C-q
    expect_restored 0
    [ -f "$work/latency.log" ] || fail "no latency log written"
    grep -Eq '^first_present_unix_ns [1-9][0-9]+$' "$work/latency.log" || fail "no first present in the log"
    timed=$(grep -c '^key 0\.[0-9]* 0\.[0-9]*$' "$work/latency.log" || true)
    unchanged=$(sed -n 's/^keys_unchanged //p' "$work/latency.log")
    # The eight moves, and the keys that left the title and chose the game.
    [ "$timed" -ge 4 ] && [ $((timed + unchanged)) -le 10 ] || fail "$timed keys timed, $unchanged unchanged: $(cat "$work/latency.log")"
    ;;

  record_replay)
    # Keys recorded through the terminal play back headless to the same end.
    # An old replay at the path stays whole until the new one replaces it.
    echo "an old replay" >"$work/game.sqr"
    echo "--record $work/game.sqr" >"$work/args"
    start_at_menu
    tm send-keys q H
    wait_for "ck must be on"
    [ "$(cat "$work/game.sqr")" = "an old replay" ] || fail "the old replay was touched during the game"
    tm send-keys a b Enter
    wait_for "Need help? Type H"
    tm send-keys C-q
    expect_restored 0
    grep -q '^end 0 ' "$work/game.sqr" || fail "no replay written"
    [ -z "$(find "$work" -name '.game.sqr.*')" ] || fail "a temporary file was left behind"
    out="$("$bin" --replay "$work/game.sqr" --headless)" || fail "replay did not match: $out"
    case "$out" in *"matches the recording"*) ;; *) fail "replay said: $out" ;; esac
    # A recorded game that SIGTERM ends is written whole and says so: its end
    # line gives the status the shell saw, and it plays back to the same end.
    restart
    reach play_loop
    kill -TERM "$(game_pid)"
    expect_ended_soon
    expect_restored 143
    tail -1 "$work/game.sqr" | grep -q '^end 143 ' || fail "the recording ends with '$(tail -1 "$work/game.sqr")'"
    grep -q '^quit ' "$work/game.sqr" || fail "the recording has no quit line"
    out="$("$bin" --replay "$work/game.sqr" --headless)" || fail "the signalled recording did not match: $out"
    case "$out" in *"ended with exit status 0, no game finished; matches the recording") ;; *) fail "replay said: $out" ;; esac
    ;;

  record_full_disk)
    # A replay the disk cannot take: the game says so once the terminal is
    # back, exits 1, and leaves neither a cut replay nor a temporary file.
    # The file-size limit (512-byte blocks) stands in for a full disk.
    printf 'ulimit -f 1\ntrap "" XFSZ\n' >"$work/env"
    echo "--record $work/game.sqr" >"$work/args"
    start_at_menu
    tm send-keys H
    wait_for "ck must be on"
    for ((i = 0; i < 60; i++)); do tm send-keys a; done
    tm send-keys Enter
    wait_for "Need help? Type H"
    tm send-keys C-q
    expect_restored 1
    tm capture-pane -p -J | grep -qF "cannot write the replay $work/game.sqr: File too large; the game was not recorded" ||
      fail "the lost replay was not reported"
    [ ! -e "$work/game.sqr" ] || fail "a replay was left: $(wc -c <"$work/game.sqr") bytes"
    [ -z "$(find "$work" -name '.game.sqr.*')" ] || fail "a temporary file was left behind"
    ;;

  replay_watch)
    # A recorded custom world watched in the terminal at four times the speed:
    # the same game, to the same score, and the verdict after the terminal is
    # back. Its 14 seconds cannot pass in less than a quarter of that.
    echo "--replay $replays/custom.sqr --speed 4" >"$work/args"
    started=$SECONDS
    start
    wait_for "Your score is" 20
    wait_for "time 8 s; matches the record" 10
    expect_restored 0
    [ $((SECONDS - started)) -ge 3 ] || fail "14 replay seconds at speed 4 took $((SECONDS - started)) s"
    ;;

  replay_speeds)
    # Every speed the help offers comes out as the headless check does, and
    # in the time the speed gives (the 15 replay seconds at 60 take a
    # quarter of one); the buffer's 15 keys are never outrun.
    check="$("$bin" --replay "$replays/standard.sqr" --headless)"
    for speed in 60 150 1000; do
      echo "--replay $replays/standard.sqr --speed $speed" >"$work/args"
      start
      wait_for "shimmerquestling: replay:" 6
      expect_restored 0
      [ "$(said_verdict)" = "$check" ] || fail "at speed $speed: '$(said_verdict)', the check says '$check'"
      restart
    done
    ;;

  replay_apart)
    # A replay with one move key reversed ends by itself once its keys are
    # used up, says it does not match, exactly as the check does, and fails.
    awk '!done && $1 == "key" && $3 == "34" { $3 = "36"; done = 1 } { print }' \
      "$replays/standard.sqr" >"$work/apart.sqr"
    check="$("$bin" --replay "$work/apart.sqr" --headless)" && fail "the check matched: $check"
    case "$check" in *"does not match the recording"*) ;; *) fail "the check said: $check" ;; esac
    echo "--replay $work/apart.sqr --speed 20" >"$work/args"
    start
    wait_for "shimmerquestling: replay:" 10
    expect_restored 1
    [ "$(said_verdict)" = "$check" ] || fail "watching said '$(said_verdict)', the check says '$check'"
    ;;

  replay_quit)
    # The viewer's Ctrl+Q ends a watched replay at once, as it ends a game.
    echo "--replay $replays/custom.sqr --speed 0.5" >"$work/args"
    start
    wait_for "Shimmerquestling!"
    tm send-keys C-q
    wait_for "shimmerquestling: replay: the viewer stopped it after" 2
    expect_restored 0
    ;;

  best_times_pipe)
    # A pipe named SCORES.DAT is neither opened to wait on nor replaced: the
    # fatal report after the game, and a failing status.
    mkdir -p "$table"
    mkfifo "$table/SCORES.DAT"
    play_standard_to_result
    tm send-keys Enter
    wait_for "Path/File access error in openTextFile"
    wait_for "Hit any key to return to system"
    sleep 0.5  # a key during the report's short pause does not count
    tm send-keys y
    expect_restored 1
    [ -p "$table/SCORES.DAT" ] || fail "SCORES.DAT is no longer the pipe"
    # The report stays in view after the game.
    grep -qF "Path/File access error in openTextFile" <<<"$(tm capture-pane -p)" || fail "the fatal report is not left in view"
    ;;

  best_times_stray)
    # Something else at SCORES.DAT.new does not stop the time being saved.
    mkdir -p "$table/SCORES.DAT.new"
    play_standard_to_result
    seconds="$(row 1 | sed -n 's/^It took you  *\([0-9]*\) .*/\1/p')"
    tm send-keys Enter
    wait_for "Press any key to continue"
    expect_at 1 21 "$seconds"
    tm send-keys Enter
    expect_restored 0
    # The best times stay in view after the game, the new one among them.
    grep -qF "Press any key to continue" <<<"$(tm capture-pane -p)" || fail "the best times are not left in view"
    grep -qE "^ {20}$seconds( |$)" <<<"$(tm capture-pane -p)" || fail "the new time is not in view"
    [ "$(head -c 20 "$table/SCORES.DAT" | tr -d '\r' | head -1)" = " $seconds " ] ||
      fail "SCORES.DAT starts with '$(head -1 "$table/SCORES.DAT" | cat -v)'"
    [ -d "$table/SCORES.DAT.new" ] || fail "the stray directory went"
    ;;

  best_times_lock_quit)
    # Another game keeps the lock: the step says it waits, Ctrl+Q while it
    # waits ends the game at once, and nothing is written.
    mkdir -p "$table"
    printf ' 10 \r\n 20 \r\n 30 \r\n 40 \r\n 50 \r\n 60 \r\n 70 \r\n 80 \r\n 90 \r\n 100 \r\n' >"$table/SCORES.DAT"
    cp "$table/SCORES.DAT" "$work/table.before"
    play_standard_to_result
    # This script keeps the lock on descriptor 9, as another game would.
    exec 9>>"$table/SCORES.DAT.lock"
    flock -n 9 || fail "could not take the lock"
    tm send-keys Enter
    wait_for "Waiting for another game to save its time..."
    sleep 1
    [ -f "$work/status" ] && fail "the game ended before the quit"
    asked=$(now_ms)
    tm send-keys C-q
    for ((i = 0; i < 600; i++)); do [ -f "$work/status" ] && break; sleep 0.01; done
    took=$(($(now_ms) - asked))
    [ "$took" -le 1000 ] || fail "the quit took $took ms"
    echo "the quit took $took ms"
    expect_restored 0
    cmp -s "$table/SCORES.DAT" "$work/table.before" || fail "SCORES.DAT changed"
    exec 9<&-
    ;;

  clock_step)
    # The system clock set back an hour while the board is played (the
    # autumn daylight saving change) does not reach the game's time.
    [ -f "${SQ_CLOCK_STEP_LIBRARY:-}" ] || fail "SQ_CLOCK_STEP_LIBRARY names no library"
    printf 'export LD_PRELOAD=%q SQ_CLOCK_STEP=%q\n' "$SQ_CLOCK_STEP_LIBRARY" "$work/step" >"$work/env"
    step_back() { echo -3600 >"$work/step"; }
    on_board=step_back
    play_standard_to_result
    seconds="$(row 1 | sed -n 's/^It took you  *\([0-9]*\) .*/\1/p')"
    [ -n "$seconds" ] && [ "$seconds" -lt 120 ] || fail "the game's time: $(row 1)"
    tm send-keys C-q
    expect_restored 0
    ;;

  terminal_replies)
    needs_tiocsti
    # What a terminal sends unasked types nothing: a colour reply (OSC, ended
    # by BEL and by ST), a status report (DCS), an APC string, mouse reports
    # in the X10 and the SGR forms, a paste's marks around typed text.
    start_at_menu
    tm send-keys M; wait_for "How many walls will there be?"
    tm send-keys 0 Enter; wait_for "How many crystals will there be?"
    tm send-keys 9 Enter; wait_for "What will the crystals be called?"
    # Put straight into the terminal's input, as the terminal itself would
    # (tmux's send-keys takes escape sequences apart as keys of its own).
    tty="$(tm display -p '#{pane_tty}')"
    reply() { python3 "$here/tty_input.py" "$tty" "$1"; }
    reply $'\e]11;rgb:0000/0000/0000\a\e]10;rgb:ffff/ffff/ffff\e\\\eP1$r0m\e\\\e_Gi=1;OK\e\\'
    reply a
    reply $'\e[M !!\e[M#5"\e[<0;10;5M'
    reply $'\e[200~b\e[201~'
    tm send-keys Enter
    wait_for ":       0"
    expect_at 30 1 "ab:       0"
    tm send-keys C-q
    expect_restored 0
    ;;

  stalled_output)
    # The terminal stops reading (its tmux server stopped) while the game
    # has much to draw (each SIGWINCH a whole redraw of the board): a stop
    # signal and Ctrl+Q are still taken within a second, and the terminal is
    # given back once it reads again.
    while read -r how status; do
      restart
      start_at_menu
      tm send-keys P
      wait_for "Crystals:"
      pid="$(game_pid)"
      tty="$(tm display -p '#{pane_tty}')"
      server="$(tm display -p '#{pid}')"
      kill -STOP "$server"
      for ((i = 0; i < 40; i++)); do kill -WINCH "$pid"; sleep 0.02; done
      case "$how" in
        signal) asked=$(now_ms); kill -TERM "$pid" ;;
        quit_key)  # typed straight into the terminal's input, tmux being stopped
          python3 "$here/tty_input.py" "$tty" $'\x11'
          asked=$(now_ms) ;;
      esac
      for ((i = 0; i < 300; i++)); do [ -f "$work/status" ] && break; sleep 0.01; done
      took=$(($(now_ms) - asked))
      kill -CONT "$server"
      [ "$took" -le 1000 ] || fail "$how with the terminal not reading: ended after $took ms"
      echo "$how with the terminal not reading: ended after $took ms"
      expect_restored "$status"
    done < <(
      echo "signal 143"
      # Ctrl+Q goes straight into the stopped terminal's input with TIOCSTI.
      if [ "$(id -u)" -eq 0 ]; then
        echo "quit_key 0"
      else
        echo "terminal.$case_name: the quit key with the terminal not reading needs root (TIOCSTI); not tested as a user" >&2
      fi
    )
    ;;

  wrap_at_once)
    # Terminals that wrap at once after the last column (automatic margins
    # without the delayed wrap, as terminfo says of these types): nothing
    # the game draws, the board's whole redraw included, scrolls them. The
    # first can insert a character, the second cannot.
    for term in ansi pcansi; do
      restart
      rm -f "$work/piped"
      # The game starts only once the pane's output is being captured, so
      # that every run checks all it wrote, its first clearing of the screen
      # included.
      printf 'export TERM=%s\nuntil [ -f piped ]; do sleep 0.01; done\n' "$term" >"$work/env"
      start
      tm pipe-pane -o "cat >'$work/out.$term'"
      touch "$work/piped"
      wait_for "Shimmerquestling!"
      tm send-keys x
      wait_for "Need help? Type H"
      tm send-keys P
      wait_for "Crystals:"
      # The board's frame ends with its last row: wait until the capture
      # holds all of it, however far the capture lags behind the pane.
      for ((i = 0; i < 100; i++)); do
        python3 "$here/wrap_check.py" --frame-ended "$work/out.$term" && break
        sleep 0.05
      done
      cp "$work/out.$term" "$work/drawn.$term"
      tm send-keys C-q
      expect_restored 0
      python3 "$here/wrap_check.py" "$work/drawn.$term" || fail "TERM=$term scrolled"
    done
    ;;

  latin1_locale)
    needs_tiocsti
    # In a Latin-1 locale the game writes Latin-1: no byte such a terminal
    # takes as a control code (0x80-0x9F, of which UTF-8 is full), the board
    # in its stand-ins, the last screen too.
    mkdir -p "$work/locale"
    localedef -i en_US -f ISO-8859-1 "$work/locale/en_US.ISO-8859-1" 2>/dev/null || true
    [ -d "$work/locale/en_US.ISO-8859-1" ] || fail "could not make a Latin-1 locale"
    printf 'export LOCPATH=%q LC_ALL=en_US.ISO-8859-1\n' "$work/locale" >"$work/env"
    start
    tm pipe-pane -o "cat >'$work/out.bytes'"
    wait_for "Shimmerquestling!"
    tm send-keys x
    wait_for "Need help? Type H"
    tm send-keys P
    wait_for "Crystals:"
    for ((i = 0; i < 40; i++)); do line="$(row 12)"; [ "${line:39:1}" = "@" ] && break; sleep 0.05; done
    expect_at 12 40 "@"
    walls=$(tm capture-pane -p -S 0 -E 28 | grep -o '#' | wc -l)
    [ "$walls" -gt 300 ] || fail "$walls walls drawn as #"
    grep -qF '*' <<<"$(tm capture-pane -p -S 0 -E 28)" || fail "no crystal drawn as *"
    tm send-keys C-q
    expect_restored 0
    wait_captured "$work/out.bytes"
    python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(1 if not d or any(0x80 <= b < 0xA0 for b in d) else 0)' \
      "$work/out.bytes" || fail "a byte 0x80-0x9F reached the Latin-1 terminal"
    # Typed in the same locale, é is the one byte 0xE9: the line takes it as
    # é and the status line gives it back as that byte.
    restart
    start
    tm pipe-pane -o "cat >'$work/typed.bytes'"
    wait_for "Shimmerquestling!"
    tm send-keys x
    wait_for "Need help? Type H"
    tm send-keys M; wait_for "How many walls will there be?"
    tm send-keys 0 Enter; wait_for "How many crystals will there be?"
    tm send-keys 9 Enter; wait_for "What will the crystals be called?"
    python3 "$here/tty_input.py" "$(tm display -p '#{pane_tty}')" $'t\xe9'
    tm send-keys Enter
    wait_for ":       0"
    tm send-keys C-q
    expect_restored 0
    wait_captured "$work/typed.bytes"
    python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(0 if b"t\xe9:       0" in d else 1)' \
      "$work/typed.bytes" || fail "0xE9 typed did not come back as é: $(od -c "$work/typed.bytes" | tail -n 20)"
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "ok: $case_name"
