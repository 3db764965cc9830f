#!/usr/bin/env python3
# The hall's front door against hostile clients, on the real service: slow
# clients by the hundred, the framing table, a header bomb (with the memory
# it cost), a taken port, forwarded addresses from trusted and untrusted
# peers, the page's folder and its links, a full disk, and (on PostgreSQL) the
# database stopped and started under the hall. Each attack checks that
# nothing was stored that should not be and that the service kept answering.
# Usage: frontdoor_test.py HALL_PROGRAM MAKE_RUNS sqlite|postgresql
import json
import os
import selectors
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hall_support import Database, Hall, make_runs  # noqa: E402

program, maker, kind = sys.argv[1:4]
runs = make_runs(maker, 8)
flood = make_runs(maker, 40, first=100)
fresh = make_runs(maker, 3, first=200, start=41000)  # three runs on one board
A_BOARD = '/api/boards/standard/1'  # any board: one no one played is an empty list
MARK = b'\r\nX-Shimmerquestling-Hall: api/\r\n'  # on every answer, the front door's own refusals too
skipped = []


def step(name, fn):
    try:
        fn()
        print(f'ok - {name}')
    except Exception:  # noqa: BLE001 - the test says what failed and stops
        print(f'FAILED - {name}')
        traceback.print_exc(file=sys.stdout)
        sys.exit(1)


def expect(cond, what):
    if not cond:
        raise AssertionError(what)


def connect(hall, source='127.0.0.1'):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((source, 0))
    s.connect(('127.0.0.1', hall.port))
    return s


def exchange(hall, data, source='127.0.0.1', timeout=10.0):
    """Sends bytes as they are; everything the hall answers until it closes."""
    s = connect(hall, source)
    s.settimeout(timeout)
    s.sendall(data)
    got = b''
    try:
        while True:
            part = s.recv(65536)
            if not part:
                break
            got += part
    except (socket.timeout, ConnectionResetError):
        pass
    s.close()
    return got


def statuses(raw):
    """The status codes of the answers in a byte stream, in order."""
    out = []
    while raw.startswith(b'HTTP/1.1 '):
        head, _, rest = raw.partition(b'\r\n\r\n')
        out.append(int(head[9:12]))
        length = 0
        for line in head.split(b'\r\n')[1:]:
            name, _, value = line.partition(b':')
            if name.strip().lower() == b'content-length':
                length = int(value.strip())
        raw = rest[length:]
    return out


def probe(hall, path='/api/health', source='127.0.0.3'):
    """A fresh client's request: (status, seconds)."""
    started = time.monotonic()
    got = exchange(hall, b'GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n' % path.encode(), source, 5)
    return (statuses(got) or [0])[0], time.monotonic() - started


def rss_kib(pid):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return 0


def submission(replay, name='Door'):
    body = json.dumps({'name': name, 'replay': replay}).encode()
    return (b'POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n'
            % len(body)), body


hall = Hall(program, kind, ['--submissions-per-minute', '0', '--reads-per-minute', '0', '--request-timeout', '2',
                            '--connections-per-address', '64'])


def slow_clients():
    # 400 clients trickling their headers, 200 trickling a submission's body,
    # from 100 source addresses, and 200 more from one address (more than it
    # may hold): fresh requests are answered all along, the slow ones are cut
    # off by the whole-request deadline (2 s) however often they send a byte.
    before = hall.db.count()
    head, body = submission(runs[0], 'Trickle')
    sel = selectors.DefaultSelector()
    clients = []
    refused_at_once = unmarked = 0
    for i in range(800):
        source = f'127.0.1.{10 + i % 100}' if i < 600 else '127.0.9.9'
        s = connect(hall, source)
        s.setblocking(False)
        data = (b'GET /api/boards/standard/1 HTTP/1.1\r\nHost: x\r\n\r\n' if i % 3 else head + body)
        clients.append({'sock': s, 'data': data, 'sent': 0 if i % 3 else len(head), 'closed': None, 'started': time.monotonic()})
        if i % 3 == 0:
            s.setblocking(True)
            s.sendall(head)
            s.setblocking(False)
        sel.register(s, selectors.EVENT_READ, clients[-1])
    probes = []
    started = time.monotonic()
    while time.monotonic() - started < 4.5:
        for c in clients:
            if c['closed'] is None and c['sent'] < len(c['data']) - 1:
                try:
                    c['sock'].send(c['data'][c['sent']:c['sent'] + 1])
                    c['sent'] += 1
                except (BlockingIOError, BrokenPipeError, ConnectionResetError):
                    pass
        for key, _ in sel.select(timeout=0):
            c = key.data
            try:
                got = c['sock'].recv(4096)
            except (ConnectionResetError, BlockingIOError):
                got = b''
            # Nothing a trickler sends is ever whole: anything readable is
            # the hall refusing it or closing it.
            if got.startswith(b'HTTP/1.1 503'):
                refused_at_once += 1
                unmarked += MARK not in got.partition(b'\r\n\r\n')[0] + b'\r\n'
            c['closed'] = time.monotonic() - c['started']
            sel.unregister(c['sock'])
        probes.append(probe(hall, '/api/health' if len(probes) % 2 else A_BOARD))
        time.sleep(0.05)
    expect(all(status == 200 for status, _ in probes), f'a fresh request was not answered: {probes}')
    slowest = max(seconds for _, seconds in probes)
    still_open = sum(1 for c in clients if c['closed'] is None)
    expect(still_open == 0, f'{still_open} trickling connections outlived the 2 s deadline')
    expect(refused_at_once >= 200 - 64, f'only {refused_at_once} over the per-address limit were refused')
    expect(unmarked == 0, f'{unmarked} refusals over the limit without the hall\'s header')
    late = max(c['closed'] for c in clients)
    expect(late < 4.0, f'a trickling connection was held {late:.1f} s')
    for c in clients:
        c['sock'].close()
    expect(hall.db.count() == before, 'a trickled submission was stored')
    hall.log.flush()
    with open(hall.log.name) as f:
        told = [json.loads(line) for line in f if 'connection limits' in line]
    expect(told and len(told) <= 6, f'the connections turned away were told {len(told)} times')
    print(f'# {len(probes)} fresh requests, slowest {slowest * 1000:.1f} ms; last slow client cut at {late:.2f} s')


def framing_table():
    before = hall.db.count()
    head, body = submission(runs[1], 'Framed')
    length = str(len(body)).encode()
    post = b'POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n'
    table = [
        ('a length and a transfer coding', post + b'Content-Length: ' + length + b'\r\nTransfer-Encoding: chunked\r\n\r\n', 400),
        ('a transfer coding and a length', post + b'Transfer-Encoding: chunked\r\nContent-Length: ' + length + b'\r\n\r\n', 400),
        ('two equal lengths', post + b'Content-Length: ' + length + b'\r\nContent-Length: ' + length + b'\r\n\r\n', 400),
        ('two lengths in one field', post + b'Content-Length: ' + length + b', ' + length + b'\r\n\r\n', 400),
        ('a length with letters', post + b'Content-Length: ' + length + b'abc\r\n\r\n', 400),
        ('a length with a sign', post + b'Content-Length: +' + length + b'\r\n\r\n', 400),
        ('a transfer coding that is not chunked', post + b'Transfer-Encoding: gzip\r\nContent-Length: ' + length + b'\r\n\r\n', 400),
        ('chunked alone: no length stated', post + b'Transfer-Encoding: chunked\r\n\r\n', 411),
        ('a body over the limit', post + b'Content-Length: 262145\r\n\r\n', 413),
        ('no request line at all', b'NOT HTTP AT ALL\r\n\r\n', 400),
    ]
    for what, request, status in table:
        got = exchange(hall, request + body)
        expect(statuses(got)[:1] == [status], f'{what}: {got[:120]}')
        expect(MARK in got.partition(b'\r\n\r\n')[0] + b'\r\n', f'{what}: no X-Shimmerquestling-Hall: {got[:300]}')
        if status == 413:
            expect(b'256 KiB' in got, f'{what}: the limit is not named: {got[-200:]}')
    expect(hall.db.count() == before, 'a badly framed submission was stored')
    # Pipelined: three requests in one write, answered in order.
    got = exchange(hall, b'GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n'
                         b'GET /api/nothing HTTP/1.1\r\nHost: x\r\n\r\n' + head + body.replace(b'Framed', b'Pipers')
                   + b'GET /api/boards HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n')
    expect(statuses(got) == [200, 404, 201, 200], statuses(got))
    stored = json.loads(got.split(b'\r\n\r\n')[3].split(b'HTTP/1.1')[0])
    board = hall.request('GET', stored['boardPath'])[1]['runs']
    expect([row['name'] for row in board] == ['Pipers'], f'the pipelined run is not on its board: {board}')
    expect(hall.db.count() == before + 1, 'the pipelined run was not stored once')


def body_limit_whatever_the_type():
    # The limit is the body's (256 KiB), for JSON and form data alike: a body
    # of exactly the limit is read, one byte more is 413 naming the limit.
    from urllib.parse import urlencode
    before = hall.db.count()
    limit = 256 * 1024

    def padded(make, size):
        body = make('')
        return make('x' * (size - len(body)))
    as_json = padded(lambda pad: json.dumps({'name': 'Exact', 'replay': runs[6], 'pad': pad}), limit)
    as_form = padded(lambda pad: urlencode({'name': 'Formed', 'replay': runs[7], 'pad': pad}), limit)
    for body, kind_of in [(as_json, 'application/json'), (as_form, 'application/x-www-form-urlencoded')]:
        expect(len(body) == limit, len(body))
        status, answer, _ = hall.request('POST', '/api/runs', body, {'Content-Type': kind_of})
        expect(status == 201, f'{kind_of} of exactly the limit: {status} {answer}')
        status, answer, _ = hall.request('POST', '/api/runs', body + 'x', {'Content-Type': kind_of})
        expect(status == 413 and '256 KiB' in answer['message'], f'{kind_of} over the limit: {status} {answer}')
    expect(hall.db.count() == before + 2, 'the two bodies at the limit were not both stored')


def verification_queue_full():
    # One verifier and one place in its queue: of 40 submissions sent at
    # once, those that find it full get 503 with Retry-After at once, and
    # health is answered meanwhile. Every run was stored or refused, none
    # half.
    busy = Hall(program, kind, ['--submissions-per-minute', '0', '--verifiers', '1', '--verify-queue', '1'],
                folder=hall.folder, fresh=False)
    try:
        before = busy.db.count()
        sockets = []
        for replay in flood:
            head, body = submission(replay, 'Flood')
            s = connect(busy)
            s.settimeout(30)
            sockets.append((s, head + body))
        for s, data in sockets:
            s.sendall(data)
        health = probe(busy)
        answers = []
        for s, _ in sockets:
            got = b''
            while b'\r\n\r\n' not in got or len(got.partition(b'\r\n\r\n')[2]) < 2:
                part = s.recv(65536)
                if not part:
                    break
                got += part
            answers.append(got)
            s.close()
        codes = [(statuses(a) or [0])[0] for a in answers]
        expect(set(codes) <= {201, 503} and 503 in codes and 201 in codes, codes)
        expect(all(b'Retry-After: 2' in a for a in answers if a.startswith(b'HTTP/1.1 503')), 'a 503 without Retry-After')
        expect(health[0] == 200, f'health while verifying: {health}')
        expect(busy.db.count() == before + codes.count(201), 'what was stored is not what was said stored')
        print(f'# of 40 at once: {codes.count(201)} stored, {codes.count(503)} told to come back')
    finally:
        busy.stop()


def boards_kept_ready():
    # A board's answer has an ETag; a client that has it gets 304; a run
    # stored here shows at once with a new ETag, and one stored by another
    # process on the same database within the stated second.
    status, body, _ = hall.submit('First', fresh[0])
    expect(status == 201, body)
    path = body['boardPath']
    status, board, r = hall.request('GET', path)
    tag = r.getheader('ETag')
    expect(status == 200 and tag and r.getheader('Cache-Control') == 'no-cache', r.getheaders())
    status, _, r = hall.request('GET', path, headers={'If-None-Match': tag})
    expect(status == 304, status)
    # Compressed for a client that takes gzip, as a representation with an ETag of its own.
    import zlib
    got = exchange(hall, b'GET ' + path.encode() + b' HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip, deflate\r\n'
                         b'Connection: close\r\n\r\n')
    head, _, zipped = got.partition(b'\r\n\r\n')
    expect(b'Content-Encoding: gzip' in head and tag.encode() not in head, head)
    expect(json.loads(zlib.decompress(zipped, 31)) == board, 'the gzip form is another board')
    status, body, _ = hall.submit('Fresh', fresh[1])
    expect(status == 201, body)
    status, board, r = hall.request('GET', path, headers={'If-None-Match': tag})
    expect(status == 200 and r.getheader('ETag') != tag and any(row['name'] == 'Fresh' for row in board['runs']), board)
    other = Hall(program, kind, ['--submissions-per-minute', '0'], folder=hall.folder, fresh=False)
    try:
        status, body, _ = other.submit('Elsewhere', fresh[2])
        expect(status == 201, body)
        # Stored (committed) before its answer came: a request sent a second
        # after that must show it, however loaded the machine (the hall's
        # steady clock and this one are the same clock).
        stored = time.monotonic()
        while True:
            asked = time.monotonic()
            names = [row['name'] for row in hall.request('GET', path)[1]['runs']]
            if 'Elsewhere' in names:
                break
            expect(asked - stored < 1.0, f"another process's run was not shown {asked - stored:.2f} s after it was stored")
            time.sleep(0.05)
        print(f"# another process's run showed after {time.monotonic() - stored:.2f} s")
    finally:
        other.stop()


def header_bomb():
    pid = hall.process.pid  # the hall drops root in its own process
    stored = hall.db.count()
    before = rss_kib(pid)
    # 8 clients sending endless headers: each is answered 431 once past the
    # limit and cut off, however much it had still to send.
    threads = []
    results = []

    def bomb(lines):
        s = connect(hall)
        s.settimeout(10)
        sent = 0
        chunk = (b'X-Filler: ' + b'y' * 990 + b'\r\n') if not lines else b'X: y\r\n' * 1000
        try:
            s.sendall(b'GET /api/health HTTP/1.1\r\nHost: x\r\n')
            while sent < 200 * 1024 * 1024:
                s.sendall(chunk)
                sent += len(chunk)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            pass
        got = b''
        try:
            got = s.recv(4096)
        except (ConnectionResetError, socket.timeout, OSError):
            pass
        results.append((sent, got))
        s.close()

    for i in range(8):
        threads.append(threading.Thread(target=bomb, args=(i % 2 == 1,)))
        threads[-1].start()
    for t in threads:
        t.join()
    after = rss_kib(pid)
    expect(all(sent < 50 * 1024 * 1024 for sent, _ in results), f'the hall read on: {[s for s, _ in results]}')
    # (The 431 itself may be lost to the reset of a connection that is still
    # sending; the requests below read it whole.)
    expect(after - before < 64 * 1024, f'the header bomb cost {after - before} KiB')
    # Past the line limit, and past the byte limit in one line.
    got = exchange(hall, b'GET /api/health HTTP/1.1\r\nHost: x\r\n' + b'A: b\r\n' * 101 + b'\r\n')
    expect(statuses(got) == [431], got[:80])
    got = exchange(hall, b'GET /api/health HTTP/1.1\r\nHost: x\r\nA: ' + b'b' * 17000 + b'\r\n\r\n')
    expect(statuses(got) == [431] and b'16 KiB' in got and MARK in got, got[:200])
    expect(probe(hall)[0] == 200, 'the hall stopped answering')
    expect(hall.db.count() == stored, 'something was stored')
    print(f'# memory before {before} KiB, after 8 header bombs {after} KiB')


def taken_port():
    before = hall.db.count()
    r = subprocess.run([program, '--port', str(hall.port), '--data-dir', hall.folder] +
                       (['--user', 'nobody'] if os.getuid() == 0 else []) + hall.db.option,
                       capture_output=True, text=True, timeout=30)
    expect(r.returncode == 3 and f'port {hall.port} on 127.0.0.1 is taken by another process' in r.stderr,
           f'{r.returncode} {r.stderr}')
    expect(probe(hall)[0] == 200, 'the first hall stopped answering')
    expect(hall.db.count() == before, 'something was stored by the refused hall')


def trusted_proxy():
    limited = Hall(program, kind, ['--submissions-per-minute', '6', '--trusted-proxy', '127.0.5.0/24'],
                   folder=hall.folder, fresh=False)
    before = hall.db.count()
    try:
        def post(source, forwarded):
            return statuses(exchange(limited, b'POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n'
                                              b'X-Forwarded-For: ' + forwarded + b'\r\nContent-Length: 2\r\n'
                                              b'Connection: close\r\n\r\n{}', source))[0]
        # Not a proxy: a new forwarded address each time does not escape the limit.
        got = [post('127.0.4.1', b'198.51.100.%d' % i) for i in range(7)]
        expect(got == [400] * 6 + [429], got)
        # The proxy: each forwarded client counts on its own; one client is limited.
        got = [post('127.0.5.1', b'203.0.113.%d' % i) for i in range(10)]
        expect(got == [400] * 10, got)
        got = [post('127.0.5.1', b'6.6.6.6, 203.0.113.200') for _ in range(7)]
        expect(got == [400] * 6 + [429], got)
        limited.log.flush()
        with open(limited.log.name) as f:
            addresses = {json.loads(line)['address'] for line in f if line.strip()}
        expect('203.0.113.200' in addresses and '6.6.6.6' not in addresses and '198.51.100.3' not in addresses,
               addresses)
        expect(hall.db.count() == before, 'something was stored')
    finally:
        limited.stop()


def web_folder():
    outside = tempfile.mkdtemp(prefix='sq-hall-outside-')
    web = tempfile.mkdtemp(prefix='sq-hall-web-')
    try:
        with open(os.path.join(outside, 'secret.txt'), 'w') as f:
            f.write('not for the page\n')
        page = '<!doctype html><title>page</title>' + 'shimmer ' * 200
        with open(os.path.join(web, 'index.html'), 'w') as f:
            f.write(page)
        with open(os.path.join(web, 'page.0123abcd.js'), 'w') as f:
            f.write('console.log(1);\n' * 100)
        with open(os.path.join(web, 'manifest.webmanifest'), 'w') as f:
            f.write('{"name": "page"}\n')
        os.mkdir(os.path.join(web, 'sub'))
        os.symlink(os.path.join(outside, 'secret.txt'), os.path.join(web, 'secret.txt'))
        os.symlink(outside, os.path.join(web, 'out'))
        os.symlink('../index.html', os.path.join(web, 'sub', 'inside.html'))
        os.mkfifo(os.path.join(web, 'pipe'))
        for p in (outside, web, os.path.join(web, 'sub')):
            os.chmod(p, 0o755)
        served = Hall(program, kind, ['--web', web], folder=hall.folder, fresh=False)
        try:
            def get(path, headers=b''):
                got = exchange(served, b'GET ' + path + b' HTTP/1.1\r\nHost: x\r\n' + headers + b'Connection: close\r\n\r\n')
                head, _, body = got.partition(b'\r\n\r\n')
                fields = {line.split(b':')[0].lower(): line.split(b':', 1)[1].strip()
                          for line in head.split(b'\r\n')[1:]}
                return statuses(got)[0], fields, body
            for path, status in [(b'/secret.txt', 404), (b'/out/secret.txt', 404), (b'/sub/inside.html', 200),
                                 (b'/../' + os.path.basename(outside).encode() + b'/secret.txt', 404),
                                 (b'/%2e%2e/%2e%2e/etc/passwd', 404), (b'/index.html%00.png', 400),
                                 (b'/pipe', 404), (b'/sub/', 404), (b'/', 200), (b'/%zz', 400)]:
                got = get(path)
                expect(got[0] == status, f'{path}: {got[0]}')
                expect(b'not for the page' not in got[2], f'{path}: the secret was served')
            status, fields, body = get(b'/', b'Accept-Encoding: gzip, br\r\n')
            expect(status == 200 and fields[b'content-encoding'] == b'br' and fields[b'cache-control'] == b'no-cache', fields)
            import zlib
            status, fields, body = get(b'/', b'Accept-Encoding: gzip\r\n')
            expect(fields[b'content-encoding'] == b'gzip' and zlib.decompress(body, 31).decode() == page, fields)
            status, fields, _ = get(b'/', b'Accept-Encoding: gzip;q=0\r\n')
            expect(b'content-encoding' not in fields, fields)
            status, again, _ = get(b'/', b'Accept-Encoding: gzip\r\nIf-None-Match: ' + fields.get(b'etag', b'x') + b'\r\n')
            expect(status == 200, 'an ETag of another coding matched')
            status, gz, _ = get(b'/', b'Accept-Encoding: gzip\r\n')
            status, _, body = get(b'/', b'Accept-Encoding: gzip\r\nIf-None-Match: ' + gz[b'etag'] + b'\r\n')
            expect(status == 304 and body == b'', status)
            status, fields, _ = get(b'/page.0123abcd.js')
            expect(b'immutable' in fields[b'cache-control'], fields)
            # HEAD: the headers and the length a GET would have, no body; the page looks for the hall's mark.
            got = exchange(served, b'HEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n')
            head, _, body = got.partition(b'\r\n\r\n')
            expect(statuses(got)[:1] == [200] and body == b'' and b'X-Shimmerquestling-Hall: api/' in head, got[:300])
            expect(b'Content-Length: %d' % len(page) in head, head)
            status, fields, _ = get(b'/manifest.webmanifest')
            expect(fields[b'content-type'] == b'application/manifest+json', fields)
            expect(probe(served)[0] == 200, 'the hall stopped answering')
        finally:
            served.stop()
    finally:
        shutil.rmtree(outside, ignore_errors=True)
        shutil.rmtree(web, ignore_errors=True)


def full_disk():
    if kind != 'sqlite':
        return
    if os.getuid() != 0:
        skipped.append('the full disk (mounting a small tmpfs needs root)')
        return
    mount = tempfile.mkdtemp(prefix='sq-hall-full-')
    r = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=4m,mode=0700', 'tmpfs', mount], capture_output=True, text=True)
    if r.returncode != 0:
        skipped.append(f'the full disk (this machine lets no tmpfs be mounted: {r.stderr.strip()})')
        os.rmdir(mount)
        return
    try:
        shutil.chown(mount, 'nobody', 'nogroup')
        full = Hall(program, 'sqlite', ['--submissions-per-minute', '0'], folder=mount, fresh=False)
        try:
            status, body, _ = full.submit('Roomy', runs[2])
            expect(status == 201, body)
            filler = os.path.join(mount, 'filler')
            with open(filler, 'wb') as f:
                try:
                    while True:
                        f.write(b'\0' * 65536)
                        f.flush()
                except OSError:
                    pass
            stored = full.db.count()
            status, body, r = full.submit('Cramped', runs[3])
            expect(status == 503 and r.getheader('Retry-After'), f'{status} {body}')
            status, health, _ = full.request('GET', '/api/health')
            expect(status == 503 and health['status'] == 'degraded', health)
            expect(mount not in json.dumps(health), f'the answer names the database: {health}')
            expect(full.request('GET', A_BOARD)[0] == 200, 'reads stopped with the writes')
            os.remove(filler)
            expect(full.db.count() == stored, 'a run was stored on a full disk')
            status, body, _ = full.submit('Cramped', runs[3])
            expect(status == 201, f'{status} {body}')
            expect(full.request('GET', '/api/health')[1]['status'] == 'ok', 'health stayed degraded')
        finally:
            full.stop()
    finally:
        subprocess.run(['umount', mount])
        os.rmdir(mount)


def postgres_stopped_and_started():
    if kind != 'postgresql':
        return
    folder = os.environ['SQ_TEST_POSTGRES_DIR']
    pg_bin = sorted(d for d in os.listdir('/usr/lib/postgresql'))[-1]
    pg_ctl = f'/usr/lib/postgresql/{pg_bin}/bin/pg_ctl'
    as_user = ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups', '--'] if os.getuid() == 0 else []

    def server(action):
        opts = ['-o', f"-c listen_addresses='' -c unix_socket_directories='{folder}' -c max_connections=400"]
        subprocess.run(as_user + [pg_ctl, '-D', f'{folder}/data', '-l', f'{folder}/server.log', '-w', '-m', 'fast',
                                  action] + (opts if action == 'start' else []),
                       check=True, stdout=subprocess.DEVNULL)

    before = hall.db.count()
    server('stop')
    try:
        status, health, _ = hall.request('GET', '/api/health')
        expect(status == 503 and health['status'] == 'unavailable', health)
        expect(folder not in json.dumps(health) and 'socket' not in json.dumps(health), f'connection details: {health}')
        status, body, r = hall.submit('Downtime', runs[4])
        expect(status == 503 and r.getheader('Retry-After'), f'{status} {body}')
        # A hall started now waits for the database rather than exiting.
        waiting = Hall(program, kind, ['--submissions-per-minute', '0'], folder=tempfile.mkdtemp(prefix='sq-hall-'),
                       fresh=False)
        try:
            status, health, _ = waiting.request('GET', '/api/health')
            expect(status == 503 and waiting.process.poll() is None, health)
            server('start')
            deadline = time.monotonic() + 20
            while waiting.request('GET', '/api/health')[0] != 200 and time.monotonic() < deadline:
                time.sleep(0.2)
            expect(waiting.request('GET', '/api/health')[0] == 200, 'the waiting hall never reached the database')
            status, body, _ = waiting.submit('Patient', runs[5])
            expect(status == 201, f'{status} {body}')
        finally:
            waiting.stop()
            shutil.rmtree(waiting.folder, ignore_errors=True)
    finally:
        if subprocess.run(as_user + [pg_ctl, '-D', f'{folder}/data', 'status'], stdout=subprocess.DEVNULL).returncode:
            server('start')
    # The first hall's connections broke with the server: it comes back too.
    deadline = time.monotonic() + 20
    while hall.request('GET', '/api/health')[0] != 200 and time.monotonic() < deadline:
        time.sleep(0.2)
    expect(hall.request('GET', '/api/health')[0] == 200, 'the hall did not come back with its database')
    expect(hall.db.count() == before + 1, 'a run was stored while the database was down')


def two_halls_at_once_on_an_empty_database():
    folder = tempfile.mkdtemp(prefix='sq-hall-pair-')
    try:
        os.chmod(folder, 0o700)
        if os.getuid() == 0:
            shutil.chown(folder, 'nobody', 'nogroup')
        db = Database(kind, folder, fresh=True)  # an empty folder; PostgreSQL without the hall's tables
        halls = [None, None]

        def start(i):
            halls[i] = Hall(program, kind, [], folder=folder, fresh=False)
        both = [threading.Thread(target=start, args=(i,)) for i in range(2)]
        for t in both:
            t.start()
        for t in both:
            t.join()
        try:
            expect(all(h and h.process.poll() is None for h in halls), 'a hall did not come up')
            for h in halls:
                status, health, _ = h.request('GET', '/api/health')
                expect(status == 200 and health['schema'] == 5, health)
            applied = db.rows('SELECT count(*), count(DISTINCT version) FROM schema_migrations')
            expect(applied == [('5', '5')], f'migrations applied twice: {db.rows("SELECT * FROM schema_migrations")}')
        finally:
            for h in halls:
                if h:
                    h.stop()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


step('two halls started at once on an empty database: both up, each migration applied once',
     two_halls_at_once_on_an_empty_database)
step('hundreds of slow clients neither hold the hall nor store anything', slow_clients)
step('framing: one length told one way, pipelined requests answered in order', framing_table)
step('the body limit is the same for JSON and form data, and a body of exactly the limit is read',
     body_limit_whatever_the_type)
step('a full verification queue: 503 with Retry-After at once, health answered', verification_queue_full)
step("boards kept ready: an ETag, 304, a new run shown at once here and within a second from elsewhere",
     boards_kept_ready)
step('a header bomb is refused with 431 at its limit and costs little memory', header_bomb)
step('a port another process holds is refused with a clear message', taken_port)
step('forwarded addresses are taken only from trusted proxies', trusted_proxy)
step("the page's folder: only regular files inside it, compressed and cached right", web_folder)
step('a full disk: refused runs, health degraded, and back once there is room', full_disk)
step('PostgreSQL stopped and started: 503 meanwhile, a waiting hall, nothing stored', postgres_stopped_and_started)
hall.stop()
for what in skipped:
    print(f'# not tested here: {what}')
