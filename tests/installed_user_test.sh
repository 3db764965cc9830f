#!/usr/bin/env bash
# The installed program, as a player who is not root, keeps one table of
# best times wherever it is started: installed into a throwaway prefix, it
# plays three standard games in a real terminal (a tmux pane), started from
# ~/Documents (which holds a table of an earlier version), from / and from a
# folder the player cannot write. Every time ends up in the one table in
# ~/.local/share/shimmerquestling, the old table among them, copied once and
# said so, and the old file is left as it was.
# Usage: installed_user_test.sh BUILD_DIR
set -euo pipefail
build=$1
here="$(dirname "$(realpath "$0")")"
top=$(mktemp -d)
sock="sq-installed-$$"
servers=0
user=()
[ "$(id -u)" = 0 ] && user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
home="$top/home"
# u COMMAND...: as the player, with a player's environment and nothing else.
u() {
  "${user[@]}" env -i HOME="$home" PATH=/usr/bin:/bin SHELL=/bin/sh LC_ALL=C.UTF-8 TMUX_TMPDIR="$top/tmux" "$@"
}
tm() { u tmux -L "$sock" "$@"; }
cleanup() { tm kill-server 2>/dev/null || true; rm -rf "$top"; }
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  tm capture-pane -p 2>/dev/null >&2 || true
  exit 1
}
chmod 755 "$top"
cmake --install "$build" --prefix "$top/usr" >/dev/null
. "$here/user_side.sh"
copy_for_user "$top/bin" "$here/terminal/play_standard.py"
bin="$top/usr/games/shimmerquestling"
mkdir -p "$home/Documents" "$top/tmux" "$top/read-only"
printf ' 7000 \r\n 8000 \r\n' >"$home/Documents/SCORES.DAT"
for _ in 1 2 3 4 5 6 7 8; do printf ' 3000000 \r\n' >>"$home/Documents/SCORES.DAT"; done
cp "$home/Documents/SCORES.DAT" "$top/old-table"
[ ${#user[@]} = 0 ] || chown -R 65534:65534 "$home" "$top/tmux"
chmod 700 "$top/tmux"

wait_for() {
  local i
  for ((i = 0; i < ${2:-10} * 20; i++)); do
    tm capture-pane -p 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "never showed: $1"
}
wait_status() {
  local i
  for ((i = 0; i < 200; i++)); do [ -s "$home/status" ] && return 0; sleep 0.05; done
  fail "the game did not end"
}

# play_from DIR [NOTE]: a standard game to its end, started from DIR; a board
# with a crystal no path reaches is left with Ctrl+Q for a new one. With
# NOTE, the game first shows that note on its screen until a key, and then
# the title (only on the first start: the note says what was done once).
play_from() {
  local dir="$1" note="${2:-}" try
  for ((try = 0; try < 6; try++)); do
    rm -f "$home/status"
    # Each game on a server of its own: the last one may still be shutting
    # down, and a client that reaches its socket then fails with "server
    # exited unexpectedly".
    servers=$((servers + 1))
    sock="sq-installed-$$-$servers"
    tm -f /dev/null new-session -d -x 80 -y 30 -e TERM=tmux-256color \
      "cd '$dir' && '$bin' --terminal --mute 2>>'$home/stderr'; echo \$? >'$home/status'; exec sleep 600"
    tm set-option -g default-terminal tmux-256color >/dev/null
    if [ -n "$note" ]; then
      wait_for "Press any key to continue"
      # The console wraps a long note at its 80th column: its rows are read joined.
      tm capture-pane -p | tr -d '\n' | grep -qF -- "$note" || fail "the note on the screen is not '$note'"
      tm send-keys Enter
      note=""
    fi
    wait_for "Shimmerquestling!"
    tm send-keys x
    wait_for "Need help? Type H"
    tm send-keys P
    wait_for "Crystals:"
    if u python3 "$top/bin/play_standard.py" "$sock"; then
      wait_for "It took you"
      tm send-keys Enter
      wait_for "Press any key to continue"
      tm send-keys Enter
      wait_status
      [ "$(cat "$home/status")" = 0 ] || fail "from $dir: exit status $(cat "$home/status"): $(cat "$home/stderr")"
      # The board's number, once the terminal is given back.
      tm capture-pane -p | grep -qE '^shimmerquestling: standard board [0-9]+ \(--board [0-9]+ plays it again\)$' ||
        fail "from $dir: the board's number was not said: $(tm capture-pane -p | tail -3)"
      tm kill-server
      return 0
    fi
    tm send-keys C-q
    wait_status
    tm kill-server
  done
  fail "no board could be finished from $dir"
}

table="$home/.local/share/shimmerquestling/SCORES.DAT"
play_from "$home/Documents" "best times copied from $home/Documents/SCORES.DAT to $table (the old file stays as it was)"
[ "$(cat "$home/stderr")" = "shimmerquestling: best times copied from $home/Documents/SCORES.DAT to $table (the old file stays as it was)" ] ||
  fail "the first start said: $(cat "$home/stderr")"
play_from /
play_from "$top/read-only"
[ "$(cat "$home/stderr" | wc -l)" = 1 ] || fail "the later starts said: $(cat "$home/stderr")"

# One table: the two old times and the three new ones.
times=$(tr -d '\r' <"$table" | awk '$1 != 3000000 {print $1}')
[ "$(wc -l <<<"$times")" = 5 ] && grep -qx 7000 <<<"$times" && grep -qx 8000 <<<"$times" ||
  fail "the table holds: $(tr -d '\r' <"$table" | tr '\n' ' ')"
[ "$(stat -c %a "$(dirname "$table")")" = 700 ] || fail "the data folder is not private"
cmp -s "$home/Documents/SCORES.DAT" "$top/old-table" || fail "the old table in ~/Documents changed"
[ ! -e /SCORES.DAT ] && [ -z "$(ls -A "$top/read-only")" ] || fail "a table was left where the game started"
[ -z "$(find "$home" -name SCORES.DAT -not -path "$table" -not -path "$home/Documents/SCORES.DAT")" ] ||
  fail "more tables: $(find "$home" -name SCORES.DAT)"
echo "ok: one table from ~/Documents, / and a read-only folder: $(tr '\n' ' ' <<<"$times")"
