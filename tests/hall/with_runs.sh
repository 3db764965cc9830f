#!/usr/bin/env bash
# Runs a test with finished games made for it: MAKE_RUNS writes COUNT runs
# (with its own options) into a fresh folder only this user may enter, the
# test gets the folder as its last argument, and the folder goes afterwards.
# Usage: with_runs.sh MAKE_RUNS COUNT [MAKE_RUNS OPTION]... -- COMMAND [ARG]...
set -uo pipefail
make_runs="$1" count="$2"
shift 2
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
shift
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
"$make_runs" "$dir" "$count" "${options[@]}" >/dev/null || { echo "FAILED: the runs were not made"; exit 1; }
"$@" "$dir"
