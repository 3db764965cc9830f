#!/usr/bin/env bash
# --record refuses, before any play, a path it must not or cannot write:
# SCORES.DAT by any name (here kept in the current directory with
# --data-dir ., and then in the data folder), a directory, a device, a path
# that cannot be made.
# Each refusal is one line and exit status 2, and leaves SCORES.DAT as it was.
# Usage: record_path_test.sh BINARY
set -euo pipefail
bin="$(realpath "$1")"
here="$(dirname "$(realpath "$0")")"
top="$(mktemp -d)"
trap 'chmod -R u+w "$top"; rm -rf "$top"' EXIT
work="$top/game"
mkdir "$work"
cd "$work"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# refused PATH TEXT [absent]: exit 2, one line on stderr holding TEXT, nothing
# on stdout, and SCORES.DAT as it was (or still absent).
refused() {
  local path="$1" text="$2" absent="${3:-}" status=0
  "$bin" --terminal --data-dir . --record "$path" </dev/null >out 2>err || status=$?
  [ "$status" = 2 ] || fail "$path: exit status $status, expected 2"
  [ "$(wc -l <err)" = 1 ] || fail "$path: stderr is not one line: $(cat err)"
  grep -qF -- "$text" err || fail "$path: stderr '$(cat err)' does not say '$text'"
  [ ! -s out ] || fail "$path: wrote to stdout: $(cat out)"
  if [ -n "$absent" ]; then
    [ ! -e SCORES.DAT ] || fail "$path: SCORES.DAT was made"
  else
    cmp -s SCORES.DAT ../table || fail "$path: SCORES.DAT changed: $(od -c SCORES.DAT)"
  fi
}

printf ' 12 \r\n 3000000 \r\n' >SCORES.DAT
cp SCORES.DAT ../table
ln -s SCORES.DAT link.sqr
ln SCORES.DAT hard.sqr
mkdir sub a-directory
ln -s ../SCORES.DAT sub/up.sqr
touch plain
for path in SCORES.DAT ./SCORES.DAT "$work/SCORES.DAT" link.sqr hard.sqr sub/../SCORES.DAT sub/up.sqr; do
  refused "$path" "cannot record to $path: that is the best-times file ./SCORES.DAT"
done
refused /nonexistent/dir/x.sqr "cannot record to /nonexistent/dir/x.sqr: No such file or directory"
refused plain/x.sqr "cannot record to plain/x.sqr: Not a directory"
refused a-directory "cannot record to a-directory: it is a directory"
refused /dev/null "cannot record to /dev/null: it is not a regular file"
if [ "$(id -u)" != 0 ]; then  # root writes anywhere
  mkdir read-only && chmod 555 read-only
  refused read-only/x.sqr "cannot record to read-only/x.sqr: Permission denied"
fi
[ "$(ls sub a-directory)" = "$(printf 'a-directory:\n\nsub:\nup.sqr')" ] || fail "a refusal left a file behind: $(ls -R)"

# In a shared folder (sticky, and writable by all, or by a group the users
# share) a link another user planted is refused, and the file it names is
# left alone; the player's own is taken. The player keeps the best times in
# their own home's data folder.
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$top"
  . "$here/../user_side.sh"
  copy_for_user "$top/bin" "$bin"
  user_bin="$top/bin/$(basename "$bin")"
  mkdir -m 700 "$top/home"
  echo "the player's own" >"$top/home/private.txt"
  chmod 600 "$top/home/private.txt"
  chown -R 65534:65534 "$top/home"
  group=65530  # the group both users are in, for the folder writable by it alone
  as() { local uid="$1"; shift; setpriv --reuid "$uid" --regid "$group" --clear-groups "$@"; }
  for mode in 1777 1770; do
    shared="$top/shared-$mode"
    mkdir -m "$mode" "$shared"
    chgrp "$group" "$shared"
    as 65533 ln -s "$top/home/private.txt" "$shared/game.sqr"
    status=0
    (cd "$shared" && as 65534 env -u XDG_DATA_HOME HOME="$top/home" "$user_bin" --terminal --record game.sqr \
      </dev/null >/dev/null 2>"$work/err") || status=$?
    [ "$status" = 2 ] || fail "planted link in a $mode folder: exit status $status, expected 2 ($(cat "$work/err"))"
    grep -qF "cannot record to game.sqr: it is a link another user made in a shared folder" "$work/err" ||
      fail "planted link in a $mode folder: stderr '$(cat "$work/err")'"
    [ "$(cat "$top/home/private.txt")" = "the player's own" ] || fail "the linked file changed ($mode)"
    rm "$shared/game.sqr"
    as 65534 ln -s "$top/home/private.txt" "$shared/game.sqr"
    status=0
    (cd "$shared" && as 65534 env -u XDG_DATA_HOME HOME="$top/home" "$user_bin" --terminal --record game.sqr \
      </dev/null >/dev/null 2>"$work/err") || status=$?
    [ "$status" = 1 ] && grep -qF "no terminal" "$work/err" || fail "own link in a $mode folder: exit $status: $(cat "$work/err")"
  done
fi

# With no SCORES.DAT yet, a name that would make it is refused all the same,
# and SCORES.DAT is not left behind.
rm SCORES.DAT
ln -s SCORES.DAT dangling.sqr
for path in SCORES.DAT ./SCORES.DAT dangling.sqr; do
  refused "$path" "cannot record to $path: that is the best-times file ./SCORES.DAT" absent
done

# In the data folder, the table there is the one refused, by its own path.
export XDG_DATA_HOME="$top/data"
table="$top/data/shimmerquestling/SCORES.DAT"
mkdir -p "$top/data/shimmerquestling" && cp ../table "$table"
ln -s "$table" data-link.sqr
for path in "$table" data-link.sqr; do
  status=0
  "$bin" --terminal --record "$path" </dev/null >out 2>err || status=$?
  [ "$status" = 2 ] && grep -qxF "shimmerquestling: cannot record to $path: that is the best-times file $table" err ||
    fail "$path: exit $status: $(cat err)"
  cmp -s "$table" ../table || fail "$path: the data folder's SCORES.DAT changed"
done
rm data-link.sqr

# A path that may be written passes the check: the run goes on to the host
# (here no terminal), and the empty file made for the check is taken away.
status=0
"$bin" --terminal --data-dir . --record new.sqr </dev/null >/dev/null 2>err || status=$?
[ "$status" = 1 ] && grep -qF "no terminal" err || fail "new.sqr: exit $status: $(cat err)"
[ ! -e new.sqr ] || fail "new.sqr was left behind"
# An old replay at the path stays whole when no new one is written.
echo "an old replay" >old.sqr
"$bin" --terminal --data-dir . --record old.sqr </dev/null >/dev/null 2>&1 || true
[ "$(cat old.sqr)" = "an old replay" ] || fail "old.sqr changed to '$(cat old.sqr)'"
[ -z "$(ls -A | grep '^\.')" ] || fail "a temporary file was left: $(ls -A)"

[ "$failed" = 0 ] && echo "ok: record paths"
exit "$failed"
