#!/usr/bin/env python3
# Slow clients against an HTTP server, with fresh requests measured meanwhile.
# Holds CLIENTS connections that each send a byte a second (the headers of a
# board read, or the body of a submission after its headers), reconnecting
# when the server closes one, from one source address or from many
# (127.0.1.x); meanwhile a fresh client (127.0.0.7) asks for PATHS in turn,
# 50 a second. Then every slow client leaves and the time until the next
# fresh request is answered is the recovery.
# Prints one line: probes=N failed=N p50_ms= p99_ms= max_ms= recovery_ms= peak_rss_kib= open=
# (open: the slow connections open on average, as the client sees them).
# Usage: slow_clients.py PORT CLIENTS headers|bodies one|many SECONDS PID PATH...
import resource
import selectors
import socket
import sys
import time

port, clients, kind, spread, seconds, pid = (int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4],
                                             float(sys.argv[5]), sys.argv[6])
paths = sys.argv[7:] or ['/api/health']
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

BODY = b'{"name":"Slow","replay":"' + b'k' * 4000 + b'"}'
HEAD = (b'GET /api/boards/standard/1 HTTP/1.1\r\nHost: x\r\n' + b'X-Slow: 1\r\n' * 200
        if kind == 'headers' else
        b'POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n' % len(BODY))
TRICKLE = HEAD if kind == 'headers' else BODY


def source(i):
    return '127.0.1.1' if spread == 'one' else f'127.0.{1 + i // 250}.{1 + i % 250}'


sel = selectors.DefaultSelector()
slots = {}


def open_slot(i):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((source(i), 0))
    s.setblocking(False)
    try:
        s.connect_ex(('127.0.0.1', port))
    except OSError:
        pass
    slots[i] = {'sock': s, 'sent': 0, 'start': time.monotonic(), 'head': kind == 'bodies'}
    sel.register(s, selectors.EVENT_READ, i)


def close_slot(i):
    c = slots.pop(i, None)
    if c:
        sel.unregister(c['sock'])
        c['sock'].close()


def peak_rss():
    try:
        with open(f'/proc/{pid}/status') as f:
            for line in f:
                if line.startswith('VmRSS:'):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def fresh(path):
    started = time.monotonic()
    try:
        s = socket.create_connection(('127.0.0.1', port), timeout=5, source_address=('127.0.0.7', 0))
        s.sendall(b'GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n' % path.encode())
        got = b''
        while True:
            part = s.recv(65536)
            if not part:
                break
            got += part
        s.close()
        ok = got.startswith(b'HTTP/1.1 200') or got.startswith(b'HTTP/1.1 304')
    except OSError:
        ok = False
    return ok, (time.monotonic() - started) * 1000


for i in range(clients):
    open_slot(i)
latencies, failed, rss, held = [], 0, 0, []
end = time.monotonic() + seconds
next_byte = time.monotonic()
next_probe = time.monotonic() + 1  # the slow clients settle first
reopen = []
while time.monotonic() < end:
    now = time.monotonic()
    if now >= next_byte:
        next_byte = now + 1
        for i, c in list(slots.items()):
            try:
                if c['head']:  # a body's headers go at once, the body slowly
                    c['sock'].send(HEAD)
                    c['head'] = False
                elif c['sent'] < len(TRICKLE) - 1:
                    c['sock'].send(TRICKLE[c['sent']:c['sent'] + 1])
                    c['sent'] += 1
            except (BlockingIOError, BrokenPipeError, ConnectionResetError, OSError):
                pass
        # A slow client the server closed comes back, a moment later.
        for i in reopen:
            if i not in slots:
                open_slot(i)
        reopen = []
    for key, _ in sel.select(timeout=0.01):
        i = key.data
        try:
            got = slots[i]['sock'].recv(4096)
        except (BlockingIOError, ConnectionResetError, OSError):
            got = b''
        close_slot(i)
        reopen.append(i)
    if now >= next_probe:
        next_probe = now + 0.02
        held.append(len(slots))
        ok, ms = fresh(paths[len(latencies) % len(paths)])
        latencies.append(ms)
        failed += 0 if ok else 1
        rss = max(rss, peak_rss())
for i in list(slots):
    close_slot(i)
left = time.monotonic()
while True:
    ok, _ = fresh(paths[0])
    if ok or time.monotonic() - left > 300:
        break
    time.sleep(0.01)
recovery = (time.monotonic() - left) * 1000
latencies.sort()


def pct(p):
    return latencies[min(len(latencies) - 1, int(len(latencies) * p))] if latencies else 0


print(f'probes={len(latencies)} failed={failed} p50_ms={pct(0.5):.2f} p99_ms={pct(0.99):.2f} '
      f'max_ms={latencies[-1] if latencies else 0:.2f} recovery_ms={recovery:.1f} peak_rss_kib={rss} '
      f'open={sum(held) // max(1, len(held))}')
