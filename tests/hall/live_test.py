#!/usr/bin/env python3
# Live runs against the real hall, on SQLite or on PostgreSQL: a run dealt by
# POST /api/live and played over its WebSocket at a person's pace (a run the
# route finder made on the board dealt, sent line by line at its moments) is
# witnessed, ranked and marked; a game under a clock at half speed and keys
# held back and sent in a burst are not witnessed, and said so at once; a
# token used again and a guessed id are refused.
# Usage: live_test.py HALL_PROGRAM MAKE_RUNS sqlite|postgresql
import base64
import json
import os
import socket
import struct
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hall_support import Hall, make_runs  # noqa: E402

program, maker, kind = sys.argv[1:4]


class Socket:
    """The client side of a WebSocket, as small as the test needs: text
    messages each way, masked as a client must."""

    def __init__(self, port, path):
        self.s = socket.create_connection(('127.0.0.1', port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.s.sendall((f'GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                        f'Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n').encode())
        head = b''
        while b'\r\n\r\n' not in head:
            part = self.s.recv(1)
            if not part:
                raise ConnectionError('closed during the handshake')
            head += part
        self.status = int(head.split(b' ')[1])
        self.head = head

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        size = len(data)
        header = bytes([0x81]) + (bytes([0x80 | size]) if size < 126 else bytes([0x80 | 126]) + struct.pack('>H', size))
        self.s.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def exactly(self, n):
        got = b''
        while len(got) < n:
            part = self.s.recv(n - len(got))
            if not part:
                raise ConnectionError('closed')
            got += part
        return got

    def receive(self):
        """The next text message, or None once the hall closes."""
        while True:
            b0, b1 = self.exactly(2)
            size = b1 & 0x7f
            if size == 126:
                size = struct.unpack('>H', self.exactly(2))[0]
            elif size == 127:
                size = struct.unpack('>Q', self.exactly(8))[0]
            payload = self.exactly(size)
            op = b0 & 0x0f
            if op == 1:
                return json.loads(payload)
            if op == 8:
                return None
            if op == 9:  # a ping: answered
                mask = os.urandom(4)
                self.s.sendall(bytes([0x8a, 0x80 | len(payload)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def say(self, text):
        self.send(text)
        return self.receive()


def moment(line):
    words = line.split(' ')
    return float(words[1]) if words[0] in ('key', 'clock', 'break', 'quit') else None


def play(hall, dealt, replay, late=lambda m: 0.0, slow=1.0):
    """Plays the replay's lines at their moments (times `slow`, plus `late`
    seconds held back); the hall's last answer."""
    ws = Socket(hall.port, dealt['events'])
    assert b'\r\nX-Shimmerquestling-Hall: api/\r\n' in ws.head, ws.head
    hello = ws.say(json.dumps({'token': dealt['token']}))
    assert hello and hello['lines'] == 0, hello
    start = time.monotonic()
    answer = None
    for i, line in enumerate(replay.splitlines()):
        m = 0.0 if i == 1 else moment(line)
        if m is not None:
            time.sleep(max(0.0, start + m * slow + late(m) - time.monotonic()))
        answer = ws.say(line)
        if 'ended' in answer:
            answer['closed'] = ws.receive() is None
            return answer
        assert answer['ack'] == i + 1, answer
    return answer


failures = []


def step(name, fn):
    try:
        fn()
        print(f'ok - {name}')
    except Exception:
        failures.append(name)
        print(f'FAILED - {name}')
        traceback.print_exc()


def expect(cond, what):
    if not cond:
        raise AssertionError(what)


hall = Hall(program, kind)


def deal(name):
    status, body, _ = hall.request('POST', '/api/live', json.dumps({'name': name}), {'Content-Type': 'application/json'})
    expect(status == 201 and len(body['token']) == 64 and body['board']['kind'] == 'standard', body)
    return body


def three_runs_at_once():
    runs = {name: deal(name) for name in ('Ann', 'Slow', 'Burst')}
    replays = {name: make_runs(maker, 1, first=i, board=runs[name]['board']['number'])[0]
               for i, name in enumerate(runs)}
    # The dealt board's line, after the version and start lines (comments, such as the recording program's version, aside).
    lines = [line for line in replays['Ann'].splitlines() if not line.startswith('#')]
    expect(lines[2] == runs['Ann']['board']['line'], replays['Ann'][:200])
    # The board is the hall's choice, and the test lasts as long as its run.
    played = max(m for m in map(moment, lines) if m is not None)
    print(f"# board {runs['Ann']['board']['number']}: the run played lasts {played:.1f} s", flush=True)
    results = {}
    ways = {'Ann': {}, 'Slow': {'slow': 2.0}, 'Burst': {'late': lambda m: 20 - m if 10 < m < 20 else 0.0}}
    started = time.monotonic()
    threads = [threading.Thread(target=lambda n=n: results.__setitem__(n, (play(hall, runs[n], replays[n], **ways[n]),
                                                                          time.monotonic() - started)))
               for n in runs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    ann, _ = results['Ann']
    expect(ann['witnessed'] is True and ann['status'] == 201 and ann['result']['witnessed'] is True and ann['closed'], ann)
    expect(ann['result']['rank'] == 1 and ann['result']['witnessedRank'] == 1, ann)
    slow, slow_after = results['Slow']
    expect(slow['witnessed'] is False and slow['rule'] == 'live-drift' and slow['closed'], slow)
    expect(slow_after < 10, f'the slowed clock was said only after {slow_after:.1f} s')
    burst, burst_after = results['Burst']
    expect(burst['witnessed'] is False and burst['rule'] == 'live-drift', burst)
    expect(burst_after < 25, f'the burst was said only after {burst_after:.1f} s')

    number = runs['Ann']['board']['number']
    status, board, _ = hall.request('GET', f'/api/boards/standard/{number}')
    expect(status == 200 and [(r['name'], r['witnessed']) for r in board['runs']] == [('Ann', True)], board)
    status, witnessed, _ = hall.request('GET', f'/api/boards/standard/{number}?witnessed=1')
    expect(status == 200 and [r['name'] for r in witnessed['runs']] == ['Ann'], witnessed)
    status, replay, _ = hall.request('GET', board['runs'][0]['replay'])
    expect(f"\n# witnessed live: run {runs['Ann']['id']} on the board dealt" in replay, replay[-300:])
    rows = sorted(tuple(r) for r in hall.db.rows('SELECT name, state FROM live_runs'))
    expect(rows == [('Ann', 'witnessed'), ('Burst', 'not-witnessed'), ('Slow', 'not-witnessed')], rows)
    expect(hall.db.count() == 1, 'only the witnessed run is stored')

    # The token again, once its run is over: refused; a wrong token and a guessed id alike.
    ws = Socket(hall.port, runs['Ann']['events'])
    again = ws.say(json.dumps({'token': runs['Ann']['token']}))
    expect(again['status'] == 410 and ws.receive() is None, again)
    ws = Socket(hall.port, runs['Slow']['events'])
    expect(ws.say(json.dumps({'token': '0' * 64}))['status'] == 404, 'a wrong token')
    guessed = runs['Slow']['events'].replace(runs['Slow']['id'], 'f' * 32)
    expect(Socket(hall.port, guessed).say(json.dumps({'token': runs['Slow']['token']}))['status'] == 404, 'a guessed id')
    expect(all(r['token'] not in open(hall.log.name).read() for r in runs.values()), 'a token in the log')


def not_an_upgrade():
    status, body, _ = hall.request('GET', '/api/live/' + 'a' * 32 + '/events')
    expect(status == 404, (status, body))
    status, body, _ = hall.request('POST', '/api/live', 'not json', {'Content-Type': 'application/json'})
    expect(status == 400, body)


step('three live runs at once: witnessed, a slowed clock and a burst not, each said at once', three_runs_at_once)
step('a live run is asked for properly', not_an_upgrade)
hall.stop()
sys.exit(1 if failures else 0)
