#!/usr/bin/env bash
# Runs a command with a PostgreSQL server of its own: initdb in a fresh
# temporary folder, the server on a Unix socket in that folder alone (no TCP
# port), both as the unprivileged user nobody, and removed afterwards. The
# command finds the server in SQ_TEST_POSTGRES (a postgresql:// connection
# string). Exits 77, which ctest counts as skipped, when the server's
# programs are not installed.
# Usage: with_postgres.sh COMMAND [ARG]...
set -uo pipefail
bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "SKIPPED: the PostgreSQL server (initdb, pg_ctl) is not installed (scripts/setup installs postgresql)"
  exit 77
fi
command -v setpriv >/dev/null || { echo "SKIPPED: setpriv is missing (util-linux)"; exit 77; }

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  # The server refuses to run as root: it runs as nobody.
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
dir="$(mktemp -d -t sq-hall-pg.XXXXXX)"
[ ${#as_user[@]} -gt 0 ] && chown nobody:nogroup "$dir"
chmod 700 "$dir"
stop() {
  "${as_user[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1
  rm -rf "$dir"
}
trap stop EXIT

"${as_user[@]}" "$bin/initdb" -D "$dir/data" -U hall --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
  { echo "FAILED: initdb"; cat "$dir/initdb.log"; exit 1; }
"${as_user[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
  -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=on -c max_connections=400" start >/dev/null ||
  { echo "FAILED: the server did not start"; cat "$dir/server.log"; exit 1; }
"${as_user[@]}" "$bin/createdb" -h "$dir" -U hall hall || { echo "FAILED: createdb"; exit 1; }

export SQ_TEST_POSTGRES="postgresql:///hall?host=$dir&user=hall"
export SQ_TEST_POSTGRES_DIR="$dir"
"$@"
