#!/usr/bin/env bash
# The hall of fame service under load, with wrk, on SQLite and on PostgreSQL
# (a server of its own in a temporary folder, as the tests start it):
#   - verified submissions a second, with p50 and p99 latency, at 1, 16 and
#     256 concurrent clients, each submission a distinct finished game
#     (every one verified and stored: a fresh database for each row);
#   - the same at 16 clients with the service held to one core (taskset);
#   - board reads a second (GET /api/boards/standard/N, a board of 100 runs
#     of 500 players) at 16 clients;
#   - the idle service's CPU over 10 s and its resident memory.
# Run from the repository root: bench/hall_bench.sh [SECONDS] (default 5 a row).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
seconds="${1:-5}"
# The whole run inside a PostgreSQL server of its own.
[ -n "${SQ_TEST_POSTGRES:-}" ] || exec "$root/tests/hall/with_postgres.sh" "$0" "$@"
log() { echo "hall bench: $*" >&2; }
command -v wrk >/dev/null || { echo "hall bench: wrk is missing (scripts/setup installs it)" >&2; exit 1; }

log "building (Release, build/bench)"
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench -j "$(nproc)" --target shimmerquestling-hall hall_make_runs >/dev/null
hall="$root/build/bench/shimmerquestling-hall"
work="$(mktemp -d /tmp/sq-hall-bench.XXXXXX)"
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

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

as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(--user nobody)

# Starts the service on a fresh database; sets pid and url.
start_hall() {  # start_hall KIND [PREFIX...]
  local kind="$1"
  shift
  rm -rf "$work/data" && mkdir -p "$work/data"
  [ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$work/data"
  local db=()
  if [ "$kind" = postgresql ]; then
    PGOPTIONS='-c client_min_messages=warning' psql -X -q "$SQ_TEST_POSTGRES" -c 'DROP TABLE IF EXISTS best, runs, schema_migrations' >/dev/null
    db=(--database "$SQ_TEST_POSTGRES")
  fi
  "$@" "$hall" --port 0 --data-dir "$work/data" --submissions-per-minute 0 --reads-per-minute 0 \
    "${as_user[@]}" "${db[@]}" >/dev/null 2>"$work/hall.err" &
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

echo "| database | what | clients | per second | p50 | p99 | statuses |"
echo "|---|---|---|---|---|---|---|"
bench_kind sqlite
bench_kind postgresql
