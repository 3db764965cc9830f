#!/usr/bin/env python3
# A kill never loses or corrupts a stored run: clients submit runs while the
# service is killed with SIGKILL at random moments, again and again, and
# started again on the same database. Then every run the service said it
# stored is there, byte for byte, the database is whole, and each board
# lists for each player exactly the fastest of that player's stored runs.
# Usage: kill_test.py HALL_PROGRAM MAKE_RUNS sqlite|postgresql
import hashlib
import http.client
import json
import os
import random
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hall_support import Hall, make_runs  # noqa: E402

program, maker, kind = sys.argv[1:4]
KILLS = 25
CLIENTS = 6
runs = make_runs(maker, 1500, start=40000)  # one board, people's paces: the players compete
random.seed(7)

hall = Hall(program, kind, ['--submissions-per-minute', '0', '--reads-per-minute', '0'])
acknowledged = {}  # run id -> (name, replay), for every 201 a client received
lock = threading.Lock()
pending = list(enumerate(runs))
stop = threading.Event()


def client():
    while not stop.is_set():
        with lock:
            if not pending:
                return
            i, replay = pending.pop()
        name = f'P{i % 7}'
        try:
            status, body, _ = hall.submit(name, replay)
        except (OSError, http.client.HTTPException):
            with lock:
                pending.append((i, replay))  # the service died under it: try again later
            time.sleep(0.02)
            continue
        if status == 201:
            with lock:
                acknowledged[body['id']] = (name, replay)
        elif status != 409:  # 409: stored before a kill cut off its answer
            with lock:
                pending.append((i, replay))


# Daemon threads: when the service does not come back the test fails at
# once rather than waiting out its timeout behind clients that retry.
threads = [threading.Thread(target=client, daemon=True) for _ in range(CLIENTS)]
for t in threads:
    t.start()
kills = 0
while kills < KILLS:
    time.sleep(random.uniform(0.01, 0.08))
    with lock:
        busy = bool(pending)
    if not busy:
        break
    hall.kill()
    kills += 1
    try:
        hall.start()
    except RuntimeError as e:
        stop.set()
        print(f'FAILED - the service did not come back after kill {kills}: {e}')
        sys.exit(1)
stop.set()
for t in threads:
    t.join()
if kills < KILLS:
    print(f'FAILED - the runs were all stored after {kills} kills: more runs are needed')
    sys.exit(1)
print(f'ok - {kills} kills while {len(acknowledged)} submissions were acknowledged')

failures = []
if kind == 'sqlite':
    check = hall.db.rows('PRAGMA integrity_check')
    if check != [('ok',)]:
        failures.append(f'integrity_check: {check}')
# psql shows one row a line: PostgreSQL gives the replay's digest instead of its lines.
digest = (lambda text: hashlib.md5(text.encode()).hexdigest()) if kind == 'postgresql' else (lambda text: text)
column = 'md5(replay)' if kind == 'postgresql' else 'replay'
stored = {int(r[0]): (r[1], r[2]) for r in hall.db.rows(f'SELECT id, name, {column} FROM runs')}
for run_id, (name, replay) in acknowledged.items():
    if stored.get(run_id) != (name, digest(replay)):
        failures.append(f'run {run_id}, acknowledged, is {"changed" if run_id in stored else "lost"}')
hashes = hall.db.rows('SELECT count(DISTINCT replay_hash), count(*) FROM runs')[0]
if hashes[0] != hashes[1]:
    failures.append(f'the same run stored twice: {hashes}')
# The listed run of each player is the fastest run of theirs stored (the earliest on a tie).
want = hall.db.rows('SELECT board, pace, name, min(time_seconds) FROM runs GROUP BY board, pace, name ORDER BY board, pace, name')
have = hall.db.rows('SELECT b.board, b.pace, b.name, r.time_seconds FROM best b JOIN runs r ON r.id = b.run_id '
                    'WHERE r.board = b.board AND r.pace = b.pace AND r.name = b.name AND r.time_seconds = b.time_seconds '
                    'ORDER BY b.board, b.pace, b.name')
if want != have:
    failures.append(f'the boards do not list the fastest runs: {want} against {have}')
# The index counts every stored run, and the service serves the board after it all.
status, index, _ = hall.request('GET', '/api/boards')
if status != 200 or [(b['runs'], b['players']) for b in index['standard']] != [(len(stored), len(want))]:
    failures.append(f'the index: {status} {json.dumps(index)[:200]} against {len(stored)} runs')
status, board, _ = hall.request('GET', index['standard'][0]['path'] if status == 200 and index['standard'] else '/api/boards/standard/0')
if status != 200 or len(board['runs']) != len(want):
    failures.append(f'the board: {status} {json.dumps(board)[:200]}')
hall.stop()
for f in failures:
    print(f'FAILED - {f}')
if failures:
    sys.exit(1)
print(f'ok - after the kills: {len(stored)} runs stored, every acknowledged one intact, the boards right')
