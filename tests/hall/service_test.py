#!/usr/bin/env python3
# The hall's service over HTTP, on SQLite or on PostgreSQL: runs submitted
# (the replay's text, the page's compressed form, form data), verified,
# ranked per board and watched back; machine-paced runs ranked apart; every
# hostile input, copy and shipped replay refused with its status and nothing
# stored; slow and half-sent requests cut off.
# Usage: service_test.py HALL_PROGRAM MAKE_RUNS sqlite|postgresql GAME_PROGRAM
import json
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hall_support import Hall, make_runs, shifted, squeeze, today  # noqa: E402

program, maker, kind, game = sys.argv[1:5]
here = os.path.dirname(os.path.abspath(__file__))
replays = os.path.join(here, '..', 'replays')

# Twelve people's runs on one board (the same clock at the start), three
# more on boards of their own, and machine-paced runs on the first board.
runs = make_runs(maker, 12, start=40000)
elsewhere = make_runs(maker, 3, first=100)
machines = make_runs(maker, 2, first=200, machine=True, start=40000)
daily = make_runs(maker, 3, daily=today())
future = make_runs(maker, 1, daily=today(3))[0]
old = make_runs(maker, 1, daily=today(-30))[0]
custom = open(os.path.join(replays, 'custom.sqr')).read()
other_version = open(os.path.join(replays, 'other-version.sqr')).read()
shipped = {name: open(os.path.join(replays, name)).read() for name in sorted(os.listdir(replays)) if name.endswith('.sqr')}


def time_of(replay):
    return int(replay.strip().splitlines()[-1].split()[2])


def step(name, fn):
    try:
        fn()
        print(f'ok - {name}')
    except Exception:  # noqa: BLE001 - the test says what failed and stops
        print(f'FAILED - {name}')
        traceback.print_exc(file=sys.stdout)
        hall.stop()
        sys.exit(1)


def expect(cond, what):
    if not cond:
        raise AssertionError(what)


hall = Hall(program, kind, ['--submissions-per-minute', '0', '--reads-per-minute', '0', '--request-timeout', '2'])
by_time = sorted(runs, key=time_of)
ids = {}
board = {}  # the number of the one board of `runs`


def standard_board():
    return hall.request('GET', f"/api/boards/standard/{board['n']}")[1]['runs']


def submitted_and_ranked():
    # Slowest first, each by another player: each run's rank is its place so far.
    # On a tie the earlier run ranks first.
    so_far = []
    for i, replay in enumerate(reversed(by_time[3:8])):
        status, body, _ = hall.submit(f'Player {i}', replay)
        expect(status == 201, f'{status} {body}')
        expect(body['verified'] and body['listed'] and body['board'] == 'standard' and body['pace'] == 'person', body)
        board.setdefault('n', body['boardNumber'])
        expect(body['boardNumber'] == board['n'] and body['play'] == f"?board={board['n']}", body)
        expect(body['boardPath'] == f"/api/boards/standard/{board['n']}" and 'message' not in body, body)
        expect(body['time'] == time_of(replay), body)  # an honest run keeps its time exactly
        expect(body['rank'] == 1 + sum(1 for t in so_far if t <= time_of(replay)), body)
        so_far.append(time_of(replay))
        ids[replay] = body['id']
    status, answer, _ = hall.request('GET', f"/api/boards/standard/{board['n']}")
    expect(status == 200 and answer['board'] == board['n'] and answer['pace'] == 'person', answer)
    expect(answer['play'] == f"?board={board['n']}", answer)
    times = [row['time'] for row in answer['runs']]
    expect(times == sorted(times) and len(times) == 5, answer)
    expect(answer['runs'][0]['date'] == today() and answer['runs'][0]['replay'] == f"/api/runs/{answer['runs'][0]['id']}", answer)
    # A submitted replay was not witnessed: marked so, and not on the board's witnessed list.
    expect(all(row['witnessed'] is False for row in answer['runs']) and answer['witnessedOnly'] is False, answer)
    status, witnessed, _ = hall.request('GET', f"/api/boards/standard/{board['n']}?witnessed=1")
    expect(status == 200 and witnessed['witnessedOnly'] is True and witnessed['runs'] == [], witnessed)


def boards_of_their_own():
    # Each standard board its own list; the index lists the boards with runs, most played first.
    numbers = []
    for i, replay in enumerate(elsewhere):
        status, body, _ = hall.submit(f'Elsewhere {i}', replay)
        expect(status == 201 and body['rank'] == 1 and body['boardNumber'] != board['n'], body)
        numbers.append(body['boardNumber'])
        runs_there = hall.request('GET', f"/api/boards/standard/{body['boardNumber']}")[1]['runs']
        expect([r['name'] for r in runs_there] == [f'Elsewhere {i}'], runs_there)
    expect(len(standard_board()) == 5, 'another board\'s runs are not on this one')
    status, index, _ = hall.request('GET', '/api/boards')
    expect(status == 200 and index['pace'] == 'person', index)
    expect(index['daily'] == {'board': today(), 'path': f'/api/boards/daily/{today()}', 'play': f'?daily={today()}'}, index)
    expect([b['board'] for b in index['standard']] == [board['n']] + sorted(numbers), index)
    first = index['standard'][0]
    expect(first['runs'] == 5 and first['players'] == 5 and first['best'] == time_of(by_time[3]), first)
    expect(first['path'] == f"/api/boards/standard/{board['n']}" and first['play'] == f"?board={board['n']}", first)
    for bad in ['65536', '-1', '12a', '007', '']:
        expect(hall.request('GET', f'/api/boards/standard/{bad}')[0] in (400, 404), bad)
    # The one list of every board there was: gone, and the answer says where to look.
    status, gone, _ = hall.request('GET', '/api/boards/standard')
    expect(status == 410 and gone['error'] == 'gone' and gone['boards'] == '/api/boards' and
           '/api/boards/standard/N' in gone['message'], gone)


def machines_ranked_apart():
    # Runs at a machine's pace on the same board: verified, kept, ranked on the
    # machine boards only, and the answer says so.
    for i, replay in enumerate(machines):
        status, body, _ = hall.submit(f'Bot {i}', replay)
        expect(status == 201 and body['pace'] == 'machine' and body['paceRule'], body)
        expect(body['boardNumber'] == board['n'] and body['boardPath'] == f"/api/boards/machine/standard/{board['n']}", body)
        expect('machine boards' in body['message'], body)
        expect(body['time'] == time_of(replay) and body['time'] < time_of(by_time[0]), body)
    expect(all(not r['name'].startswith('Bot') for r in standard_board()), 'a machine among people')
    status, answer, _ = hall.request('GET', f"/api/boards/machine/standard/{board['n']}")
    expect(status == 200 and answer['pace'] == 'machine' and sorted(r['name'] for r in answer['runs']) == ['Bot 0', 'Bot 1'], answer)
    index = hall.request('GET', '/api/boards')[1]
    expect(index['standard'][0]['runs'] == 5, 'machines counted among people')
    machine_index = hall.request('GET', '/api/boards/machine')[1]
    expect(machine_index['pace'] == 'machine' and [b['board'] for b in machine_index['standard']] == [board['n']], machine_index)
    expect(machine_index['daily']['path'] == f'/api/boards/machine/daily/{today()}', machine_index)
    expect(hall.request('GET', f'/api/boards/machine/daily/{today()}')[1]['runs'] == [], 'no machine ran today')


def copies_refused():
    # Nine copies of one run, every moment moved by a microsecond or more,
    # under nine names: each 409 with the original's id, nothing stored.
    original = ids[by_time[5]]
    before = hall.db.count()
    for k in range(9):
        status, body, _ = hall.submit(f'Copy {k}', shifted(by_time[5], (k + 1) * 1e-6 * (-1) ** k))
        expect(status == 409 and body['error'] == 'copy' and body['original'] == original, f'copy {k}: {status} {body}')
    expect(hall.db.count() == before, 'a copy was stored')
    expect(all(not r['name'].startswith('Copy') for r in standard_board()), 'a copy on the board')


def shipped_replays_rank_nowhere():
    # The replays that come with the game are anyone's: refused as they are,
    # moved in time, or under any name, so none ranks first on a new hall.
    fresh = Hall(program, kind, ['--submissions-per-minute', '0'], fresh=False) if kind == 'sqlite' else hall
    try:
        before = fresh.db.count()
        for name, replay in shipped.items():
            for variant in (replay, shifted(replay, 1e-6)):
                status, body, _ = fresh.submit('Sampler', variant)
                if name in ('standard.sqr', 'daily.sqr'):
                    expect(status == 422 and body['error'] == 'shipped-run' and name in body['message'], f'{name}: {body}')
                else:
                    expect(status in (400, 422) and body['verified'] is False, f'{name}: {body}')
        expect(fresh.db.count() == before, 'a shipped replay was stored')
        index = fresh.request('GET', '/api/boards')[1]
        if fresh is not hall:
            expect(index['standard'] == [], index)
    finally:
        if fresh is not hall:
            fresh.stop()


def the_three_forms():
    # The page's compressed form and form data are as good as the text.
    status, body, _ = hall.submit('Squeezed', compressed=squeeze(by_time[8]))
    expect(status == 201 and body['verified'], body)
    ids[by_time[8]] = body['id']
    from urllib.parse import urlencode
    status, body, _ = hall.request('POST', '/api/runs', urlencode({'name': 'Formed', 'replay': by_time[9]}),
                                   {'Content-Type': 'application/x-www-form-urlencoded'})
    expect(status == 201 and body['verified'], body)
    ids[by_time[9]] = body['id']


def replays_watched_back():
    for replay, run_id in ids.items():
        status, text, r = hall.request('GET', f'/api/runs/{run_id}')
        expect(status == 200 and text == replay, f'run {run_id}: {status}')
        expect(r.getheader('Content-Type').startswith('text/plain'), r.getheader('Content-Type'))
    expect(hall.request('GET', '/api/runs/999999')[0] == 404, 'an unknown run')


def one_best_run_per_name():
    # A worse run of a listed player is kept but not listed; a better one replaces it.
    status, body, _ = hall.submit('Best', by_time[10])
    expect(status == 201 and body['listed'], body)
    worse_id = None
    status, body, _ = hall.submit('  BEST ', by_time[11])  # the same name, normalised and case-folded
    expect(status == 201 and body['listed'] == (time_of(by_time[11]) < time_of(by_time[10])), body)
    worse_id = body['id']
    status, body, _ = hall.submit('best', by_time[0])  # the fastest of all, shown as first written
    expect(status == 201 and body['listed'] and body['rank'] == 1, body)
    rows = standard_board()
    expect(sum(1 for row in rows if row['name'] == 'Best') == 1, rows)
    expect(rows[0]['name'] == 'Best' and rows[0]['id'] == body['id'], rows)
    expect(hall.request('GET', f'/api/runs/{worse_id}')[0] == 200, 'every verified run is kept')


def daily_board():
    status, body, _ = hall.submit('Daily', daily[0])
    expect(status == 201 and body['board'] == today(), body)
    status, answer, _ = hall.request('GET', f'/api/boards/daily/{today()}')
    expect(status == 200 and [r['name'] for r in answer['runs']] == ['Daily'], answer)
    expect(answer['board'] == today() and answer['play'] == f'?daily={today()}' and 'boardNumber' not in body, answer)
    expect(hall.request('GET', f'/api/boards/daily/{today(-1)}')[1]['runs'] == [], 'another day is empty')
    expect(all(r['name'] != 'Daily' for r in standard_board()), 'not standard')
    for bad in ['2026-02-30', 'today', '2026-1-1']:
        expect(hall.request('GET', f'/api/boards/daily/{bad}')[0] == 400, bad)


def hostile_inputs_refused_nothing_stored():
    j = {'Content-Type': 'application/json'}
    # An honest run with one key changed: its playback no longer ends as recorded.
    lines = by_time[1].splitlines()
    k = next(i for i, line in enumerate(lines) if line.startswith('key ') and line.endswith(' 36'))
    lines[k] = lines[k][:-2] + '32'
    tampered = '\n'.join(lines) + '\n'
    table = [
        # (what, body, headers, status, error)
        ('a body over the limit', json.dumps({'name': 'Big', 'replay': 'x' * 300000}), j, 413, 'too-large'),
        ('a run that fails verification', json.dumps({'name': 'Cheat', 'replay': tampered}), j, 422, 'verification'),
        ('another version', json.dumps({'name': 'Old', 'replay': other_version}), j, 422, 'verification'),
        ('a custom world', json.dumps({'name': 'Custom', 'replay': custom}), j, 422, 'not-ranked'),
        ('an empty name', json.dumps({'name': '   ', 'replay': by_time[2]}), j, 422, 'name-empty'),
        ('a name too long', json.dumps({'name': 'n' * 21, 'replay': by_time[2]}), j, 422, 'name-too-long'),
        ('a name not UTF-8 in form data', 'name=%FFAnn&compressed=' + squeeze(by_time[2]), {'Content-Type': 'application/x-www-form-urlencoded'}, 422, 'name-not-utf8'),
        ('a control character', json.dumps({'name': 'A\u0007B', 'replay': by_time[2]}), j, 422, 'name-character'),
        ('a direction override', json.dumps({'name': '\u202eevil', 'replay': by_time[2]}), j, 422, 'name-character'),
        ('a daily board not begun', json.dumps({'name': 'Early', 'replay': future}), j, 422, 'date-future'),
        ('a daily board closed', json.dumps({'name': 'Late', 'replay': old}), j, 422, 'date-too-old'),
        ('a duplicate', json.dumps({'name': 'Copycat', 'replay': by_time[3]}), j, 409, 'duplicate'),
        ('a duplicate, compressed', json.dumps({'name': 'Copycat', 'compressed': squeeze(by_time[3])}), j, 409, 'duplicate'),
        ('a duplicate with a comment added', json.dumps({'name': 'Copycat', 'replay': by_time[3] + '# mine\n'}), j, 409, 'duplicate'),
        ('malformed JSON', '{"name": "A", "replay": ', j, 400, 'malformed-json'),
        ('malformed form data', 'name=A&name=B&replay=x', {'Content-Type': 'application/x-www-form-urlencoded'}, 400, 'malformed-form'),
        ('a bad compressed replay', json.dumps({'name': 'A', 'compressed': 'AAAA'}), j, 400, 'malformed-replay'),
        ('the wrong content type', by_time[2], {'Content-Type': 'text/plain'}, 415, 'content-type'),
        ('a compressed body', json.dumps({'name': 'A', 'replay': by_time[2]}), {**j, 'Content-Encoding': 'gzip'}, 415, 'content-encoding'),
    ]
    for what, body, headers, status, error in table:
        before = hall.db.count()
        got, answer, _ = hall.request('POST', '/api/runs', body, headers)
        expect(got == status, f'{what}: {got} {answer}')
        if error:
            expect(isinstance(answer, dict) and answer.get('error') == error, f'{what}: {answer}')
        expect(isinstance(answer, dict) and answer.get('message'), f'{what}: no message: {answer}')
        expect(hall.db.count() == before, f'{what}: something was stored')
    # The rule a refused run broke is named.
    _, answer, _ = hall.submit('Cheat', tampered)
    expect(answer['rule'], answer)
    # A body sent in chunks states no length: refused before it is read.
    before = hall.db.count()
    got, _ = hall.raw(b'POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n'
                      b'Transfer-Encoding: chunked\r\n\r\n5\r\n{"a":\r\n0\r\n\r\n')
    expect(got.startswith(b'HTTP/1.1 411'), got[:60])
    expect(hall.db.count() == before, 'a chunked body was stored')


def names_are_text():
    status, body, _ = hall.submit("<img src=x onerror=alert(1)>'; DROP TABLE runs;--"[:20], by_time[2])
    expect(status == 201, body)
    rows = standard_board()
    expect(any(r['name'] == "<img src=x onerror=a" for r in rows), rows)
    expect(hall.db.count() > 0, 'the runs are still there')


def slow_and_half_sent_requests():
    before = hall.db.count()
    body = json.dumps({'name': 'Slow', 'replay': by_time[2]}).encode()
    # Half a body, then nothing: the service gives up after its timeout (2 s here).
    got, seconds = hall.raw(b'POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n'
                            b'Content-Length: %d\r\n\r\n' % len(body) + body[:len(body) // 2])
    expect(seconds < 6, f'a half-sent body held the connection {seconds:.1f} s')
    expect(b' 201 ' not in got, got[:80])
    # Half a request line.
    got, seconds = hall.raw(b'GET /api/boards/sta')
    expect(seconds < 6 and b' 200 ' not in got, f'{seconds:.1f} s {got[:80]}')
    expect(hall.db.count() == before, 'a half-sent run was stored')
    expect(hall.request('GET', '/api/health')[0] == 200, 'the service still answers')


def health_and_page_absent():
    status, body, _ = hall.request('GET', '/api/health')
    expect(status == 200 and body['status'] == 'ok' and body['database'] == kind and body['schema'] == int(hall.db.rows('SELECT max(version) FROM schema_migrations')[0][0]), body)
    status, body, _ = hall.request('GET', '/api/nothing')
    expect(status == 404 and body['error'] == 'not-found', body)


def one_log_line_per_request():
    hall.log.flush()
    with open(hall.log.name) as f:
        lines = [json.loads(line) for line in f if line.strip()]
    expect(lines, 'no log lines')
    for key in ('time', 'address', 'method', 'path', 'status', 'ms'):
        expect(all(key in line for line in lines), f'a line without {key}')
    expect(any(line['status'] == 201 and line['note'].startswith('stored:') for line in lines), 'no stored run logged')


def rate_limit():
    # A second process on the same database (the same SQLite file, or the same PostgreSQL).
    limited = Hall(program, kind, ['--submissions-per-minute', '6'], folder=hall.folder, fresh=False)
    try:
        statuses = [limited.request('POST', '/api/runs', '{}', {'Content-Type': 'application/json'}) for _ in range(7)]
        expect([s[0] for s in statuses[:6]] == [400] * 6, [s[0] for s in statuses])
        status, body, r = statuses[6]
        expect(status == 429 and body['error'] == 'rate-limit', body)
        expect(int(r.getheader('Retry-After')) >= 1, r.getheader('Retry-After'))
        path = f"/api/boards/standard/{board['n']}"
        status, answer, _ = limited.request('GET', path)
        expect(status == 200, 'reads have their own limit')
        expect(answer == hall.request('GET', path)[1], 'the two processes show different boards')
        expect(limited.request('GET', '/api/health')[0] == 200, 'the health check has none')
    finally:
        limited.stop()


def the_game_submits_a_kept_replay():
    import subprocess
    import tempfile
    url = f'http://127.0.0.1:{hall.port}/'
    with tempfile.TemporaryDirectory(prefix='sq-hall-submit-') as folder:
        kept = os.path.join(folder, 'kept.sqr')
        with open(kept, 'w') as f:
            f.write(daily[1])
        r = subprocess.run([game, '--submit', url, '--replay', kept, '--name', 'Native'], capture_output=True, text=True)
        expect(r.returncode == 0, f'{r.returncode} {r.stdout} {r.stderr}')
        expect(f'the hall verified the run: {time_of(daily[1])} s, rank 2 on the board of {today()}' in r.stdout, r.stdout)
        # The same run again: refused, said, and the status is 1.
        r = subprocess.run([game, '--submit', url, '--replay', kept, '--name', 'Native'], capture_output=True, text=True)
        expect(r.returncode == 1 and 'did not take the run: this run is already in the hall' in r.stderr, r.stderr)
        # No hall there at all, and a hall whose certificate nobody vouches
        # for: said in plain words, never the HTTP library's names.
        r = subprocess.run([game, '--submit', 'http://127.0.0.1:9/', '--replay', kept], capture_output=True, text=True)
        expect(r.returncode == 1 and r.stderr == 'shimmerquestling: could not connect to the hall at http://127.0.0.1:9/\n', r.stderr)
        key, cert = os.path.join(folder, 'key.pem'), os.path.join(folder, 'cert.pem')
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
                        '-days', '1', '-subj', '/CN=127.0.0.1'], check=True, capture_output=True)
        import http.server
        import ssl
        import threading
        server = http.server.HTTPServer(('127.0.0.1', 0), http.server.BaseHTTPRequestHandler)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(cert, key)
        server.socket = tls.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.handle_request, daemon=True).start()
        url = f'https://127.0.0.1:{server.server_address[1]}/'
        r = subprocess.run([game, '--submit', url, '--replay', kept], capture_output=True, text=True, timeout=30)
        server.server_close()
        expect(r.returncode == 1 and r.stderr == f"shimmerquestling: the hall's certificate could not be verified ({url})\n", r.stderr)
    board = hall.request('GET', f'/api/boards/daily/{today()}')[1]['runs']
    expect([r['name'] for r in board] == ['Daily', 'Native'], board)


def never_root():
    import subprocess
    r = subprocess.run([program, '--port', '0'], capture_output=True, text=True)
    if os.getuid() == 0:
        expect(r.returncode == 2 and 'will not run as root' in r.stderr, r.stderr)


step('runs submitted, verified and ranked on their board', submitted_and_ranked)
step('each standard board its own list; an index of boards, most played first; the old list gone', boards_of_their_own)
step("machine-paced runs ranked on the machine boards, never among people's", machines_ranked_apart)
step('copies of a stored run refused with the original, nothing stored', copies_refused)
step('the replays the game ships rank nowhere', shipped_replays_rank_nowhere)
step('the replay as text, compressed as the page sends it, and as form data', the_three_forms)
step('every stored run is watched back as it was sent', replays_watched_back)
step('one best run per name on a board, every run kept', one_best_run_per_name)
step("today's daily board is a board of its own", daily_board)
step('hostile inputs are refused with their status and nothing is stored', hostile_inputs_refused_nothing_stored)
step('names are values and text: SQL and markup in a name are stored as they are', names_are_text)
step('slow and half-sent requests are cut off and store nothing', slow_and_half_sent_requests)
step('the health check, and an unknown path', health_and_page_absent)
step('one structured log line per request', one_log_line_per_request)
step('a rate limit per address and process: 429 with Retry-After; a second process shows the same board', rate_limit)
step('the game submits a kept replay and says the verdict and the rank', the_game_submits_a_kept_replay)
step('the service will not run as root', never_root)
hall.stop()
