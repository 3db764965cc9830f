#!/usr/bin/env bash
# Where the best times live, settled before the title: the data folder by
# the XDG rules (made private on first need), --data-dir, the one-line
# refusals that name the folder and the way out, a table that can only be
# read, the copy of an old table from the current directory, and replays
# that never make or write anything. The program is run as an unprivileged
# user (root may write anywhere) with no terminal, so that a run that passes
# the check stops at the host with "no terminal".
# Usage: data_folder_test.sh BINARY
set -euo pipefail
bin="$(realpath "$1")"
top="$(mktemp -d)"
trap 'chmod -R u+w "$top"; rm -rf "$top"' EXIT
chmod 755 "$top"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

user=()
replay="$(dirname "$(realpath "$0")")/../replays/standard.sqr"
if [ "$(id -u)" = 0 ]; then
  user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  owner=65534:65534
  . "$(dirname "$(realpath "$0")")/../user_side.sh"
  copy_for_user "$top/bin" "$bin" "$replay"
  bin="$top/bin/$(basename "$bin")"
  replay="$top/bin/$(basename "$replay")"
fi
# mine DIR...: folders the user owns.
mine() {
  mkdir -p "$@"
  [ -z "${owner:-}" ] || chown "$owner" "$@"
}
mine "$top/home" "$top/here"
printf ' 12 \r\n 34 \r\n 56 \r\n 3000000 \r\n 3000000 \r\n 3000000 \r\n 3000000 \r\n 3000000 \r\n 3000000 \r\n 3000000 \r\n' >"$top/table"
chmod 644 "$top/table"

# game ENV... -- ARGS...: runs the program from $top/here with only the
# environment given; its stderr is in $top/err, its status in $status.
game() {
  local env=()
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  status=0
  (cd "$top/here" && "${user[@]}" env -i PATH=/usr/bin:/bin "${env[@]}" "$bin" "$@" </dev/null >"$top/out" 2>"$top/err") ||
    status=$?
}
NO_TERMINAL="shimmerquestling: there is no terminal"
# passed: the folder check let the run through to the host, and said nothing else.
passed() {
  [ "$status" = 1 ] && [ "$(wc -l <"$top/err")" = 1 ] && grep -q "^$NO_TERMINAL" "$top/err" ||
    fail "$1: expected only the host's refusal, got status $status: $(cat "$top/err")"
}
# refused TEXT: exit status 1 and exactly the one line, before any host.
refused() {
  [ "$status" = 1 ] && [ "$(cat "$top/err")" = "shimmerquestling: $1" ] ||
    fail "expected '$1', got status $status: $(cat "$top/err")"
}
mode() { stat -c %a "$1"; }

# The default folder, made with every missing folder above it, private.
game HOME="$top/home" -- --terminal
passed "default folder"
data="$top/home/.local/share/shimmerquestling"
[ -d "$data" ] && [ "$(mode "$data")" = 700 ] && [ "$(mode "$top/home/.local")" = 700 ] ||
  fail "the default folder: $(ls -ld "$data" "$top/home/.local" 2>&1)"
[ -z "$(ls -A "$data")" ] || fail "the check left files in the data folder: $(ls -A "$data")"
[ -z "$(ls -A "$top/here")" ] || fail "the check wrote into the current directory: $(ls -A "$top/here")"

# XDG_DATA_HOME when it is absolute; a relative one is ignored.
mine "$top/xdg"
game HOME="$top/home" XDG_DATA_HOME="$top/xdg" -- --terminal
passed "XDG_DATA_HOME" && [ -d "$top/xdg/shimmerquestling" ] || fail "XDG_DATA_HOME was not used: $(ls -R "$top/xdg")"
game HOME="$top/home" XDG_DATA_HOME=relative -- --terminal
passed "relative XDG_DATA_HOME"
[ ! -e "$top/here/relative" ] || fail "a relative XDG_DATA_HOME was made in the current directory"

# No folder can be named or made, or none can be written: one line naming
# it and the option, and no game.
game -- --terminal
refused "no folder for the best times: neither XDG_DATA_HOME nor HOME names a folder; choose another folder with --data-dir DIR"
# A regular file named as the folder, or as a folder above it, is no folder
# (nor is it replaced by one); this holds for root too.
echo "not a folder" >"$top/plain"
for given in "$top/plain" "$top/plain/sub"; do
  game HOME="$top/home" -- --terminal --data-dir "$given"
  refused "cannot make the folder for the best times, $given: $top/plain is not a folder; choose another folder with --data-dir DIR"
done
[ "$(cat "$top/plain")" = "not a folder" ] || fail "the file named by --data-dir changed"
mkdir "$top/locked-home" && chmod 555 "$top/locked-home"
game HOME="$top/locked-home" -- --terminal
if [ -n "${owner:-}" ] || [ "$(id -u)" != 0 ]; then
  refused "cannot make the folder for the best times, $top/locked-home/.local/share/shimmerquestling: Permission denied; choose another folder with --data-dir DIR"
  # Today's board keeps no table: no folder for one costs it nothing.
  game HOME="$top/locked-home" -- --terminal --daily
  passed "--daily with no folder for the table"
  mkdir "$top/read-only" && chmod 555 "$top/read-only"
  game HOME="$top/home" -- --terminal --data-dir "$top/read-only"
  refused "cannot keep the best times in $top/read-only: Permission denied; choose another folder with --data-dir DIR"
  # A table that can be read but not written still plays, and says so.
  chmod 755 "$top/read-only" && cp "$top/table" "$top/read-only/SCORES.DAT" && chmod 444 "$top/read-only/SCORES.DAT"
  chmod 555 "$top/read-only"
  game HOME="$top/home" -- --terminal --data-dir "$top/read-only"
  [ "$status" = 1 ] && [ "$(head -1 "$top/err")" = "shimmerquestling: the best times in $top/read-only/SCORES.DAT can be read but not saved (Permission denied): a new best time will not be kept; choose another folder with --data-dir DIR" ] &&
    grep -q "^$NO_TERMINAL" "$top/err" || fail "a read-only table: status $status: $(cat "$top/err")"
fi

# --data-dir: the folder given (made when missing), relative to the
# current directory; --data-dir . is the current directory itself.
game HOME="$top/home" -- --terminal --data-dir kept/here
passed "--data-dir kept/here" && [ -d "$top/here/kept/here" ] || fail "--data-dir kept/here was not made"
game -- --terminal --data-dir .
passed "--data-dir . without HOME"

# An old table in the current directory is copied, byte for byte, into a
# data folder that has none, once, and said in one line; the old file stays.
cp "$top/table" "$top/here/SCORES.DAT"
game HOME="$top/home" -- --terminal
[ "$status" = 1 ] && [ "$(head -1 "$top/err")" = "shimmerquestling: best times copied from $top/here/SCORES.DAT to $data/SCORES.DAT (the old file stays as it was)" ] &&
  [ "$(wc -l <"$top/err")" = 2 ] || fail "the old table: status $status: $(cat "$top/err")"
cmp -s "$data/SCORES.DAT" "$top/table" || fail "the copied table differs: $(od -c "$data/SCORES.DAT" | head -3)"
cmp -s "$top/here/SCORES.DAT" "$top/table" || fail "the old table changed"
# Once there, the folder's own table is kept, whatever the current directory holds.
printf ' 1 \r\n 2 \r\n 3 \r\n 4 \r\n 5 \r\n 6 \r\n 7 \r\n 8 \r\n 9 \r\n 10 \r\n' >"$top/here/SCORES.DAT"
game HOME="$top/home" -- --terminal
passed "a second start"
cmp -s "$data/SCORES.DAT" "$top/table" || fail "the folder's table was replaced"
# Only a file the game reads as a table is copied, and only into the data
# folder the player did not choose.
for old in ' 1 \r\n 2 \r\n' 'not a table' ''; do
  rm -rf "$top/home/xdg2"
  printf "$old" >"$top/here/SCORES.DAT"
  game HOME="$top/home" XDG_DATA_HOME="$top/home/xdg2" -- --terminal
  passed "an old file '$old'"
  [ ! -e "$top/home/xdg2/shimmerquestling/SCORES.DAT" ] || fail "'$old' was copied as a table"
done
cp "$top/table" "$top/here/SCORES.DAT"
game HOME="$top/home" -- --terminal --data-dir "$top/home/chosen"
passed "--data-dir with an old table here"
[ ! -e "$top/home/chosen/SCORES.DAT" ] || fail "the old table was copied into the folder given with --data-dir"

# A replay makes no folder and copies nothing: it never writes the table.
game HOME="$top/fresh-home" -- --headless --replay "$replay"
[ "$status" = 0 ] && grep -q "matches the recording" "$top/out" || fail "the replay: status $status: $(cat "$top/out" "$top/err")"
[ ! -e "$top/fresh-home" ] || fail "the replay made $(find "$top/fresh-home")"

[ "$failed" = 0 ] && echo "ok: data folder"
exit "$failed"
