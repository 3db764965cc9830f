#!/usr/bin/env bash
# A run whose result could not be written does not end as a success: the
# help, the version and the headless verdict sent to a full disk (/dev/full)
# say so on stderr and exit 1. Empty file names are refused at once.
# Usage: lost_output_test.sh BINARY REPLAY
set -euo pipefail
bin="$(realpath "$1")"
replay="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# exits STATUS TEXT ARGS...: the run exits with STATUS and its stderr is one
# line holding TEXT.
exits() {
  local want="$1" text="$2" status=0
  shift 2
  "$bin" "$@" >"${out:-out}" 2>err </dev/null || status=$?
  [ "$status" = "$want" ] || fail "$*: exit status $status, expected $want (stderr: $(cat err))"
  [ "$(wc -l <err)" = 1 ] || fail "$*: stderr is not one line: $(cat err)"
  grep -qF -- "$text" err || fail "$*: stderr '$(cat err)' does not say '$text'"
}

out=/dev/full exits 1 "cannot write the help to standard output" --help
out=/dev/full exits 1 "cannot write the version to standard output" --version
out=/dev/full exits 1 "cannot write the verdict to standard output" --replay "$replay" --headless
exits 2 "--record needs a FILE name, not an empty one" --record ''
exits 2 "--replay needs a FILE name, not an empty one" --replay '' --headless
[ -z "$(ls -A)" ] || [ "$(ls -A)" = "$(printf 'err\nout')" ] || fail "left files behind: $(ls -A)"

# The same verdict on a working stdout is a success.
status=0
"$bin" --replay "$replay" --headless >out 2>err || status=$?
[ "$status" = 0 ] && grep -q "matches the recording" out || fail "the verdict on a file: status $status, $(cat out err)"

[ "$failed" = 0 ] && echo "ok: lost output"
exit "$failed"
