#!/usr/bin/env bash
# The hall of fame service under load, with wrk, on SQLite and on PostgreSQL
# (a server of its own in a temporary folder, as the tests start it):
#   - verified submissions a second, with p50 and p99 latency, at 1, 16 and
#     256 concurrent clients, each submission a distinct finished game
#     (every one verified and stored: a fresh database for each row);
#   - the same at 16 clients with the service held to one core (taskset);
#   - board reads a second (GET /api/boards/standard/N, a board of 100 runs
#     of 500 players) at 16 clients;
#   - the idle service's CPU over 10 s and its resident memory;
#   - the front door, side by side with nginx in the same run: 1024 slow
#     clients (slow headers, slow bodies; from one address and from many)
#     against the hall alone and against nginx proxying to it, with fresh
#     health and board requests measured meanwhile (p50, p99, failures), the
#     hall's resident memory at its peak, and the time to the first answer
#     once the slow clients leave;
#   - board reads at 16 clients from the hall and from nginx serving the same
#     answer as a static file, on SQLite and on PostgreSQL holding 1 000 000
#     stored runs of 100 000 players (filled straight into the database).
# Run from the repository root: bench/hall_bench.sh [SECONDS] [all|frontdoor]
# (default 5 s a row, everything; frontdoor: the last two parts alone).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
seconds="${1:-5}"
parts="${2:-all}"
# The whole run inside a PostgreSQL server of its own.
[ -n "${SQ_TEST_POSTGRES:-}" ] || exec "$root/tests/hall/with_postgres.sh" "$0" "$@"
log() { echo "hall bench: $*" >&2; }
command -v wrk >/dev/null || { echo "hall bench: wrk is missing (scripts/setup installs it)" >&2; exit 1; }
nginx=/usr/sbin/nginx
[ -x "$nginx" ] || { echo "hall bench: nginx is missing (scripts/setup installs nginx-light)" >&2; exit 1; }

log "building (Release, build/bench)"
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench -j "$(nproc)" --target shimmerquestling-hall hall_make_runs >/dev/null
hall="$root/build/bench/shimmerquestling-hall"
work="$(mktemp -d /tmp/sq-hall-bench.XXXXXX)"
chmod 755 "$work"
nginx_pid=""
trap '[ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null; rm -rf "$work"' EXIT

if [ "$parts" = all ]; then
# Enough distinct runs for the fastest row; made in parallel.
runs=24000
log "recording $runs finished games"
mkdir -p "$work/runs"
per=$(( (runs + 14) / 15 ))
for p in $(seq 0 14); do
  mkdir -p "$work/runs/$p"
  "$root/build/bench/tests/hall/hall_make_runs" "$work/runs/$p" "$per" "$((p * per * 2))" >/dev/null &
done
# And 1000 on one board (one clock at the start, each at a pace of its own) for the board reads.
for p in $(seq 0 9); do
  mkdir -p "$work/board/runs/$p"
  "$root/build/bench/tests/hall/hall_make_runs" "$work/board/runs/$p" 100 "$((p * 100))" --start 40000 >/dev/null &
done
wait
python3 - "$work" "$per" <<'PY'
import json, os, sys
work, per = sys.argv[1], int(sys.argv[2])
for folder, parts, each in ((work, 15, per), (f'{work}/board', 10, 100)):
    n = 0
    for p in range(parts):
        for i in range(each):
            with open(f'{folder}/runs/{p}/run-{i}.sqr') as f:
                replay = f.read()
            with open(f'{folder}/body-{n}.json', 'w') as f:
                json.dump({'name': f'Bench {n % 500}', 'replay': replay}, f)
            n += 1
    print(n, file=open(f'{folder}/count', 'w'))
PY
count="$(cat "$work/count")"
fi

as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(--user nobody)

# Starts the service on a fresh database; sets pid and url.
start_hall() {  # start_hall KIND [PREFIX...]
  local kind="$1"
  shift
  local db=()
  [ "$kind" = postgresql ] && db=(--database "$SQ_TEST_POSTGRES")
  [ "${keep_data:-}" = 1 ] || rm -rf "$work/data"
  mkdir -p "$work/data"
  [ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$work/data"
  [ "${keep_data:-}" = 1 ] || [ "$kind" != postgresql ] ||
    PGOPTIONS='-c client_min_messages=warning' psql -X -q "$SQ_TEST_POSTGRES" -c 'DROP TABLE IF EXISTS best, best_witnessed, boards, live_runs, runs, schema_migrations, hidden_names, moderation_log, board_stamp' >/dev/null
  "$@" "$hall" --port 0 --data-dir "$work/data" --submissions-per-minute 0 --reads-per-minute 0 \
    "${as_user[@]}" "${db[@]}" ${hall_extra:-} >/dev/null 2>"$work/hall.err" &
  pid=$!
  for _ in $(seq 100); do grep -q serving "$work/hall.err" && break; sleep 0.05; done
  url="$(grep -o 'http://[0-9.:]*/' "$work/hall.err")"
}
stop_hall() { kill "$pid"; wait "$pid" 2>/dev/null || true; }

row() {  # row KIND LABEL CLIENTS [wrk script args...]
  local kind="$1" label="$2" clients="$3"
  shift 3
  local threads=$(( clients < 8 ? clients : 8 ))
  local out
  out="$(wrk -t "$threads" -c "$clients" -d "${seconds}s" --timeout 10s -s bench/hall_submit.lua "$url" -- "$@" | grep RESULT)"
  local n s p50 p99 st
  n="$(sed -E 's/.*requests=([0-9]+).*/\1/' <<<"$out")"
  s="$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$out")"
  p50="$(sed -E 's/.*p50_ms=([0-9.]+).*/\1/' <<<"$out")"
  p99="$(sed -E 's/.*p99_ms=([0-9.]+).*/\1/' <<<"$out")"
  st="$(sed -E 's/.*statuses=([^ ]*).*/\1/' <<<"$out")"
  printf '| %s | %s | %s | %.0f | %s ms | %s ms | %s |\n' "$kind" "$label" "$clients" "$(echo "$n / $s" | bc -l)" "$p50" "$p99" "$st"
}

bench_kind() {
  local kind="$1"
  # wrk's clients all come from one address, and 256 of them at once would
  # meet the per-address connection limit (64) and the verification queue
  # (four a verifier): those limits are the front door's rows below, these
  # rows measure throughput.
  local hall_extra="--connections-per-address 4096 --verify-queue 4096"
  for clients in 1 16 256; do
    start_hall "$kind"
    row "$kind" "submissions" "$clients" "$work" "$count" "$(( clients < 8 ? clients : 8 ))"
    stop_hall
  done
  start_hall "$kind" taskset -c 3
  row "$kind" "submissions, one core" 16 "$work" "$count" 8
  stop_hall
  # A board of 500 players, then reads of it.
  start_hall "$kind"
  wrk -t 8 -c 16 -d 3s -s bench/hall_submit.lua "$url" -- "$work/board" 1000 8 >/dev/null
  local board
  board="$(curl -s "${url%/}/api/boards" | python3 -c 'import json, sys; print(json.load(sys.stdin)["standard"][0]["path"])')"
  row "$kind" "board reads" 16 GET "$board"
  row "$kind" "board reads" 256 GET "$board"
  # Idle: CPU over 10 s, resident memory.
  sleep 1
  local before after
  before="$(awk '{ print $14 + $15 }' /proc/$pid/stat)"
  sleep 10
  after="$(awk '{ print $14 + $15 }' /proc/$pid/stat)"
  local tick rss
  tick="$(getconf CLK_TCK)"
  rss="$(awk '/VmRSS/ { print $2 }' /proc/$pid/status)"
  printf '| %s | idle | - | CPU %.3f %% of a core over 10 s | | | RSS %s KiB |\n' "$kind" \
    "$(echo "($after - $before) * 100 / $tick / 10" | bc -l)" "$rss"
  stop_hall
}

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# nginx in the same run: a static server of the board's answer (as a file)
# and a buffering proxy to the hall. Sets nginx_static and nginx_proxy.
start_nginx() {  # start_nginx HALL_PORT
  stop_nginx
  nginx_static="$(free_port)"
  nginx_proxy="$(free_port)"
  mkdir -p "$work/nginx" "$work/static/api/boards/standard"
  chmod -R 755 "$work/static"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
worker_rlimit_nofile 65536;
events { worker_connections 16384; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_static;
    root $work/static;
    default_type application/json;
  }
  server {
    listen 127.0.0.1:$nginx_proxy;
    location / { proxy_pass http://127.0.0.1:$1; proxy_http_version 1.1; proxy_set_header Connection ""; }
  }
}
CONF
  "$nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/start.err" &
  nginx_pid=$!
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$nginx_static/" && break; sleep 0.05; done
}
stop_nginx() { [ -n "$nginx_pid" ] && { kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null || true; }; nginx_pid=""; }

# 1 000 000 runs of 100 000 players on standard board 1, straight into the
# database the hall made (its schema); each run's replay is a placeholder
# line, as board reads never read it.
fill_million() {  # fill_million KIND
  if [ "$1" = sqlite ]; then
    python3 - "$work/data/hall.sqlite3" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("""
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
INSERT INTO runs (board, name, time_seconds, keys, submitted_at, replay, replay_hash)
SELECT 'standard:1', 'Player ' || (i % 100000), 200 + (i * 7919) % 5000, 1000, '2026-12-01T00:00:00Z',
       'placeholder', printf('%064d', i) FROM n;
INSERT INTO best (board, pace, name, name_key, run_id, time_seconds)
SELECT board, pace, name, lower(name), id, time_seconds FROM (
  SELECT board, pace, name, id, time_seconds,
         row_number() OVER (PARTITION BY board, pace, name ORDER BY time_seconds, id) AS place FROM runs)
WHERE place = 1;
INSERT INTO boards (board, pace, number, runs, players) VALUES ('standard:1', 'person', 1, 1000000, 100000);
COMMIT;
""")
db.close()
PY
    [ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$work/data"
  else
    PGOPTIONS='-c client_min_messages=warning' psql -X -q -v ON_ERROR_STOP=1 "$SQ_TEST_POSTGRES" <<'SQL' >/dev/null
BEGIN;
INSERT INTO runs (board, name, time_seconds, keys, submitted_at, replay, replay_hash)
SELECT 'standard:1', 'Player ' || (i % 100000), 200 + (i * 7919) % 5000, 1000, '2026-12-01T00:00:00Z',
       'placeholder', lpad(i::text, 64, '0') FROM generate_series(1::bigint, 1000000) AS i;
INSERT INTO best (board, pace, name, name_key, run_id, time_seconds)
SELECT board, pace, name, lower(name), id, time_seconds FROM (
  SELECT board, pace, name, id, time_seconds,
         row_number() OVER (PARTITION BY board, pace, name ORDER BY time_seconds, id) AS place FROM runs) AS r
WHERE place = 1;
INSERT INTO boards (board, pace, number, runs, players) VALUES ('standard:1', 'person', 1, 1000000, 100000);
COMMIT;
ANALYZE;
SQL
  fi
}

reads_row() {  # reads_row KIND WHO URL
  local out n s p99
  out="$(wrk -t 8 -c 16 -d "${seconds}s" --latency "$3" | tr -s ' ')"
  n="$(grep -E '^ ?Requests/sec' <<<"$out" | awk '{print $2}')"
  p99="$(grep -E '^ ?99%' <<<"$out" | awk '{print $2}')"
  echo "$n" >"$work/last_rate"
  printf '| %s | board reads, %s | 16 | %.0f | p99 %s |\n' "$1" "$2" "$n" "$p99"
}

frontdoor_kind() {
  local kind="$1"
  log "front door on $kind: a hall with 1 000 000 stored runs"
  start_hall "$kind"
  stop_hall
  fill_million "$kind"
  keep_data=1 start_hall "$kind"
  local hall_port="${url##*:}"
  hall_port="${hall_port%/}"
  start_nginx "$hall_port"
  curl -s "${url}api/boards/standard/1" >"$work/static/api/boards/standard/1"
  curl -s "${url}api/health" >"$work/static/api/health"
  reads_row "$kind" "hall" "${url}api/boards/standard/1"
  local hall_rate
  hall_rate="$(cat "$work/last_rate")"
  reads_row "$kind" "nginx, a static file" "http://127.0.0.1:$nginx_static/api/boards/standard/1"
  printf '| %s | nginx / hall | | %.2f | |\n' "$kind" "$(echo "$(cat "$work/last_rate") / $hall_rate" | bc -l)"
  for kind_of in headers bodies; do
    for spread in one many; do
      for target in hall nginx; do
        local port="$hall_port"
        [ "$target" = nginx ] && port="$nginx_proxy"
        local out
        out="$(python3 bench/slow_clients.py "$port" 1024 "$kind_of" "$spread" "$seconds" "$pid" \
               /api/health /api/boards/standard/1)"
        printf '| %s | 1024 slow %s, %s address%s, %s | %s |\n' "$kind" "$kind_of" "$spread" \
          "$([ "$spread" = many ] && echo es)" "$([ "$target" = nginx ] && echo "nginx in front" || echo "hall alone")" "$out"
      done
    done
  done
  stop_nginx
  stop_hall
}

if [ "$parts" = all ]; then
echo "| database | what | clients | per second | p50 | p99 | statuses |"
echo "|---|---|---|---|---|---|---|"
bench_kind sqlite
bench_kind postgresql
fi
echo
echo "| database | what | figures |"
echo "|---|---|---|"
frontdoor_kind sqlite
frontdoor_kind postgresql
