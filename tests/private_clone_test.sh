#!/usr/bin/env bash
# The tests that run the game as an unprivileged user pass from a clone kept
# in a folder only its owner may enter (mode 0700, as /root and home folders
# are): the file tests are run from such a copy of the tree, and, when this
# runs as root, again as an unprivileged user who owns that copy, so that
# the run as a user is tested too.
# Usage: private_clone_test.sh BINARY
set -euo pipefail
bin="$(realpath "$1")"
src="$(dirname "$(realpath "$0")")"
top=$(mktemp -d)  # 0700: the folder the clone is in
# Where the tests make their own scratch folders: open to all, as /tmp is.
tmp=$(mktemp -d)
chmod 1777 "$tmp"
trap 'rm -rf "$top" "$tmp"' EXIT
failed=0

clone="$top/clone"
mkdir -p -m 700 "$clone/tests" "$clone/build"
cp -r "$src/files" "$src/replays" "$src/user_side.sh" "$clone/tests/"
cp -p "$bin" "$clone/build/"
for m in window.so submit.so; do [ ! -f "$(dirname "$bin")/$m" ] || cp -p "$(dirname "$bin")/$m" "$clone/build/"; done
game="$clone/build/$(basename "$bin")"

# run WHO TEST: one file test from the clone (WHO: "self", or "user" for
# the unprivileged user), its output shown when it fails.
run() {
  local who="$1" test="$2" as=()
  [ "$who" = self ] || as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  if "${as[@]}" env -i PATH=/usr/bin:/bin HOME="$tmp/nowhere" TMPDIR="$tmp" "$clone/tests/files/$test" "$game" >"$tmp/out.$$" 2>&1; then
    echo "ok: $test from a 0700 clone as $who"
  else
    echo "FAIL: $test from a 0700 clone as $who:" >&2
    sed 's/^/  | /' "$tmp/out.$$" >&2
    failed=1
  fi
  rm -f "$tmp/out.$$"
}

for test in data_folder_test.sh record_path_test.sh; do run self "$test"; done
if [ "$(id -u)" = 0 ]; then
  # The same clone as a user's own: theirs, still closed to everyone else.
  chown -R 65534:65534 "$top"
  for test in data_folder_test.sh record_path_test.sh; do run user "$test"; done
fi
exit "$failed"
