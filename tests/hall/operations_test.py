#!/usr/bin/env python3
# What an operator does to a running hall, on SQLite or on PostgreSQL: the
# --database option refusing what it cannot use, the metrics, moderation
# from the command line while two services share the database, the
# program's version kept with each run, and a backup taken under load and
# restored into a new hall (shimmerquestling-hall backup and restore on
# SQLite; pg_dump and pg_restore on PostgreSQL) holding every run that was
# answered 201.
# Usage: operations_test.py HALL_PROGRAM MAKE_RUNS sqlite|postgresql
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hall_support import Hall, make_runs  # noqa: E402

program, maker, kind = sys.argv[1:4]
version = subprocess.run([program, '--version'], check=True, capture_output=True, text=True).stdout.split()[1]
runs = make_runs(maker, 48)
one_board = make_runs(maker, 3, first=200, start=40000)  # three runs on the one board
scratch = tempfile.mkdtemp(prefix='sq-hall-ops-')
os.chmod(scratch, 0o700)
halls = []


def step(name, fn):
    try:
        fn()
        print(f'ok - {name}')
    except Exception:  # noqa: BLE001 - the test says what failed and stops
        print(f'FAILED - {name}')
        traceback.print_exc(file=sys.stdout)
        for h in halls:
            h.stop()
        sys.exit(1)


def expect(cond, what):
    if not cond:
        raise AssertionError(what)


def command(hall, *args, database=None):
    """The program run as a command on a hall's database, as the operator (this test's user) runs it."""
    where = ['--database', database] if database else (hall.db.option or ['--data-dir', hall.folder])
    return subprocess.run([program, *where, *args], capture_output=True, text=True, timeout=60)


def start(extra=(), **kw):
    h = Hall(program, kind, ['--submissions-per-minute', '0', '--reads-per-minute', '0', *extra], **kw)
    halls.append(h)
    return h


def board_names(hall, path):
    status, body, _ = hall.request('GET', path)
    expect(status == 200, body)
    return [r['name'] for r in body['runs']]


def database_option_means_one_thing():
    for given, why in [('mysql://hall@db/hall', 'names a kind of database'), ('', 'needs a value'),
                       (scratch, 'is not a file')]:
        p = subprocess.run([program, '--port', '0', '--database', given], capture_output=True, text=True, timeout=30)
        expect(p.returncode == 2 and why in p.stderr, (given, p.returncode, p.stderr))
    p = subprocess.run([program, '--database', 'dbname=nothing host=/nonexistent', 'moderation-log'],
                       capture_output=True, text=True, timeout=30)
    expect(p.returncode == 1 and 'PostgreSQL' in p.stderr, p.stderr)  # the key=value form is PostgreSQL's


first = start(['--metrics', '127.0.0.1:0'])
second = start(folder=first.folder, fresh=False)  # another process on the same database
stored = {}  # id -> replay, every run answered 201


def submit(hall, name, replay):
    status, body, _ = hall.submit(name, replay)
    expect(status == 201, (status, body))
    stored[body['id']] = replay
    return body


def metrics_counted():
    run = submit(first, 'Metric', runs[0])
    first.request('GET', run['boardPath'])
    first.request('GET', '/api/runs/999999')
    status, body, _ = first.request('GET', '/metrics')
    expect(status == 404, 'the metrics are not on the public port')
    import http.client
    c = http.client.HTTPConnection('127.0.0.1', first.metrics_port, timeout=10)
    c.request('GET', '/metrics')
    r = c.getresponse()
    text = r.read().decode()
    expect(r.status == 200 and r.getheader('Content-Type').startswith('text/plain; version=0.0.4'), r.status)
    for line in ['shimmerquestling_hall_requests_total{method="POST",route="/api/runs",status="201"} 1',
                 'shimmerquestling_hall_requests_total{method="GET",route="/api/boards/standard/:number",status="200"} 1',
                 'shimmerquestling_hall_requests_total{method="GET",route="/api/runs/:id",status="404"} 1',
                 'shimmerquestling_hall_verification_seconds_count 1',
                 'shimmerquestling_hall_verification_seconds_bucket{le="+Inf"} 1',
                 'shimmerquestling_hall_verification_queue_depth 0',
                 'shimmerquestling_hall_database_errors_total 0',
                 'shimmerquestling_hall_runs_stored 1']:
        expect(line in text.splitlines(), f'{line} not in:\n{text}')
    # Every sample line is a name, optional labels and a number, as Prometheus reads them.
    for line in text.splitlines():
        expect(line.startswith('# ') or re.fullmatch(r'[a-z_]+(\{[^}]*\})? [0-9.e+-]+', line), line)


def version_kept_with_the_run():
    expect(f'# recorded by shimmerquestling {version}' in runs[0], 'the recorded replay names the version')
    expect(first.db.rows('SELECT program_version FROM runs') == [(version,)], first.db.rows('SELECT program_version FROM runs'))


def time_of(replay):
    return int(replay.strip().splitlines()[-1].split()[2])


def moderation_from_the_command_line():
    fast, slow = sorted(one_board[:2], key=time_of)
    ann = submit(first, 'Ann', fast)
    submit(first, 'Ann', slow)
    bob = submit(first, 'Bob', one_board[2])
    path = ann['boardPath']
    expect(bob['boardPath'] == path, (bob['boardPath'], path))
    p = command(first, 'hide', str(ann['id']))
    expect(p.returncode == 2 and '--reason' in p.stderr, p.stderr)
    p = command(first, 'hide', str(ann['id']), '--reason', 'a copy\x1b[2J')
    expect(p.returncode == 2 and 'control characters' in p.stderr, p.stderr)
    p = command(first, 'hide', str(ann['id']), '--reason', "someone else's run")
    expect(p.returncode == 0 and 'is hidden' in p.stdout, p.stdout + p.stderr)
    # At once, on the other process too: Ann's slower run is listed in its place.
    status, body, _ = second.request('GET', path)
    expect([(r['name'], r['time']) for r in body['runs'] if r['name'] == 'Ann'] == [('Ann', time_of(slow))], body)
    status, body, _ = second.request('GET', f"/api/runs/{ann['id']}")
    expect(status == 410 and body['error'] == 'hidden', (status, body))
    expect(first.db.count() == len(stored), 'the hidden run is kept')
    expect(command(first, 'unhide', str(ann['id'])).returncode == 0, 'unhide')
    status, body, _ = second.request('GET', f"/api/runs/{ann['id']}")
    expect(status == 200 and body == fast, status)
    status, body, _ = second.request('GET', path)
    expect([(r['name'], r['time']) for r in body['runs'] if r['name'] == 'Ann'] == [('Ann', time_of(fast))], body)
    p = command(first, 'hide-name', '  Bob ', '--reason', 'offensive')
    expect(p.returncode == 0 and "the name 'Bob' is hidden" in p.stdout, p.stdout + p.stderr)
    expect(board_names(second, path) == ['Ann'], board_names(second, path))
    status, body, _ = second.submit('Bob', runs[4])
    expect(status == 422 and body['error'] == 'name-hidden', (status, body))
    status, _, _ = second.request('GET', f"/api/runs/{bob['id']}")
    expect(status == 410, status)
    p = command(first, 'hide', '999999', '--reason', 'x')
    expect(p.returncode == 1 and 'there is no run 999999' in p.stderr, p.stderr)
    log = command(first, 'moderation-log').stdout.splitlines()
    expect([line.split('\t')[1:] for line in log] ==
           [['hide-run', str(ann['id']), "someone else's run"], ['unhide-run', str(ann['id']), ''],
            ['hide-name', 'Bob', 'offensive']], log)


def under_load(fn):
    """Runs fn while four clients submit the rest of the runs; the ids answered 201 before fn began."""
    pending = list(enumerate(runs[5:]))
    lock = threading.Lock()
    answered = []  # (id, moment of the answer)

    def client():
        while True:
            with lock:
                if not pending:
                    return
                i, replay = pending.pop(0)
            body = submit(first, f'Load {i}', replay)
            answered.append((body['id'], time.monotonic()))

    clients = [threading.Thread(target=client) for _ in range(4)]
    for c in clients:
        c.start()
    while len(answered) < 10:
        time.sleep(0.01)
    began = time.monotonic()
    fn()
    for c in clients:
        c.join()
    before = [i for i, moment in answered if moment < began]
    expect(len(before) >= 10 and len(answered) == len(runs) - 5, (len(before), len(answered)))
    return before


def every_run_answered_201_is_restored(restored, before):
    for run_id in before:
        status, body, _ = restored.request('GET', f'/api/runs/{run_id}')
        expect(status == 200 and body == stored[run_id], (run_id, status))
    # Nothing in the copy that was not stored, and the moderation came with it.
    ids = {int(r[0]) for r in restored.db.rows('SELECT id FROM runs')}
    expect(ids <= set(stored), ids - set(stored))
    expect(restored.db.rows("SELECT name FROM hidden_names") == [('Bob',)], 'the hidden name stays hidden')


def backup_under_load_and_restore():
    copy = os.path.join(scratch, 'hall-backup.sqlite3')
    result = {}
    before = under_load(lambda: result.update(p=command(first, 'backup', copy)))
    p = result['p']
    expect(p.returncode == 0 and 'backed up' in p.stdout, p.stdout + p.stderr)
    expect(command(first, 'backup', copy).returncode == 2, 'a backup never overwrites a file')
    folder = tempfile.mkdtemp(prefix='sq-hall-restored-')
    if os.getuid() == 0:
        shutil.chown(folder, 'nobody', 'nogroup')  # the new hall's user, as the unit's state folder would be
    p = subprocess.run([program, '--data-dir', folder, 'restore', copy], capture_output=True, text=True, timeout=60)
    expect(p.returncode == 0, p.stderr)
    if os.getuid() == 0:
        expect(os.stat(os.path.join(folder, 'hall.sqlite3')).st_uid != 0, "the restored file is the hall's user's")
    restored = start(folder=folder)
    every_run_answered_201_is_restored(restored, before)
    p = subprocess.run([program, '--data-dir', folder, 'restore', copy], capture_output=True, text=True, timeout=60)
    expect(p.returncode == 1 and 'already holds runs' in p.stderr, p.stderr)


def pg_dump_under_load_and_pg_restore():
    url = os.environ['SQ_TEST_POSTGRES']
    archive = os.path.join(scratch, 'hall.dump')
    result = {}
    before = under_load(lambda: result.update(p=subprocess.run(['pg_dump', '-Fc', '-f', archive, url],
                                                                capture_output=True, text=True, timeout=120)))
    expect(result['p'].returncode == 0, result['p'].stderr)
    subprocess.run(['psql', '-X', '-q', url, '-c', 'DROP DATABASE IF EXISTS hall_restored',
                    '-c', 'CREATE DATABASE hall_restored'], check=True, capture_output=True)
    other = url.replace('/hall?', '/hall_restored?')
    p = subprocess.run(['pg_restore', '--no-owner', '-d', other, archive], capture_output=True, text=True, timeout=120)
    expect(p.returncode == 0, p.stderr)
    os.environ['SQ_TEST_POSTGRES'] = other  # the new hall's database, left as it was restored
    try:
        restored = start(fresh=False)
    finally:
        os.environ['SQ_TEST_POSTGRES'] = url
    every_run_answered_201_is_restored(restored, before)
    p = command(restored, 'backup', os.path.join(scratch, 'never'), database=other)
    expect(p.returncode == 1 and 'pg_dump' in p.stderr, p.stderr)


def newer_schema_refused_naming_both_versions():
    second.stop()
    first.kill(signal.SIGTERM)  # its folder stays, with the database in it
    newest = int(first.db.rows('SELECT max(version) FROM schema_migrations')[0][0])
    first.db.rows("INSERT INTO schema_migrations (version, applied_at) VALUES (99, 'a newer program')")
    user = ['--user', 'nobody'] if os.getuid() == 0 else []
    p = subprocess.run([program, '--port', '0', '--data-dir', first.folder, *user, *first.db.option],
                       capture_output=True, text=True, timeout=30)
    expect(p.returncode == 1 and f"schema is version 99, newer than this program's (version {newest})" in p.stderr, p.stderr)


step('--database takes a SQLite file or a PostgreSQL connection string, and refuses the rest', database_option_means_one_thing)
step('the metrics count requests, verifications and runs, on their own port', metrics_counted)
step("the program's version is kept with the run", version_kept_with_the_run)
step('hidden runs and names leave both processes\' boards at once, stay stored, and are logged', moderation_from_the_command_line)
if kind == 'sqlite':
    step('a backup taken under load restores into a new hall with every run answered 201', backup_under_load_and_restore)
else:
    step('pg_dump under load and pg_restore give a new hall with every run answered 201', pg_dump_under_load_and_pg_restore)
step('a database of a newer schema is refused at start, naming both versions', newer_schema_refused_naming_both_versions)
for h in halls:
    h.stop()
shutil.rmtree(scratch, ignore_errors=True)
