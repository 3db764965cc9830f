#!/usr/bin/env python3
# The program's --live against a real hall, on SQLite or on PostgreSQL, each
# game played in a tmux pane at a person's pace by reading the board:
# - a whole live run is witnessed, ranked and marked on the board;
# - (SQLite) a hall that does not answer, or a name it refuses, is said
#   before any game;
# - (SQLite) over wss:// (https:// through a TLS relay), the connection cut
#   mid-run is resumed and the run still witnessed;
# - (SQLite) a connection cut for good at the result: the program says it
#   waits for the verdict, then that the run was not witnessed; the replay is
#   kept, and sent later with the command the message gives, an ordinary run;
# - (SQLite) the game under a clock at half speed is not witnessed: the hall's
#   rule and reason are said after the game, and the replay is kept in the
#   data folder, the message naming it and the command that submits it.
# The games play at once, each in a tmux server of its own.
# Usage: native_live_test.py GAME_PROGRAM HALL_PROGRAM sqlite|postgresql SLOW_CLOCK_LIBRARY
import asyncio
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hall_support import Hall  # noqa: E402

game, program, kind, slow_clock = (os.path.realpath(a) if i != 2 else a for i, a in enumerate(sys.argv[1:5]))
here = os.path.dirname(os.path.abspath(__file__))
player = os.path.join(here, '..', 'terminal', 'play_standard.py')
if not os.path.isfile(slow_clock):
    sys.exit(f'FAILED: no slow clock library at {slow_clock}')
if not shutil.which('tmux'):
    print('SKIPPED: tmux is missing (scripts/setup installs it)')
    sys.exit(77)

work = tempfile.mkdtemp(prefix='sq-native-live-')
os.chmod(work, 0o755)
failures = []
servers = []  # every tmux server started, each killed at the end


def expect(cond, what):
    if not cond:
        raise AssertionError(what)


class Proxy:
    """A relay between the game and the hall, over TLS (a certificate the
    test made, which the game trusts through SSL_CERT_FILE), whose
    connections the test can cut at once, as a network that loses its path
    does. One event loop of its own does all the relaying."""

    def __init__(self, port):
        folder = tempfile.mkdtemp(dir=work)
        self.cert, key = os.path.join(folder, 'relay.pem'), os.path.join(folder, 'relay.key')
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', self.cert,
                        '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'],
                       check=True, capture_output=True)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(self.cert, key)
        self.hall_port = port
        self.refusing = False  # set: every new connection is dropped at once, as a hall out of reach
        self.writers = []
        self.accepted = 0
        self.loop = asyncio.new_event_loop()
        ready = threading.Event()

        async def serve():
            self.server = await asyncio.start_server(self.relay, '127.0.0.1', 0, ssl=tls)
            self.port = self.server.sockets[0].getsockname()[1]
            ready.set()

        threading.Thread(target=self.loop.run_forever, daemon=True).start()
        asyncio.run_coroutine_threadsafe(serve(), self.loop)
        ready.wait(10)

    async def relay(self, reader, writer):
        self.accepted += 1
        if self.refusing:
            writer.transport.abort()
            return
        hall_reader, hall_writer = await asyncio.open_connection('127.0.0.1', self.hall_port)
        self.writers += [writer, hall_writer]

        async def pump(r, w):
            try:
                while data := await r.read(65536):
                    w.write(data)
                    await w.drain()
            except (OSError, ConnectionError):
                pass
            w.close()

        await asyncio.gather(pump(reader, hall_writer), pump(hall_reader, writer))

    def cut(self, for_good=False):
        """Drops every open connection, both ways (and with `for_good` every
        later one); how many sockets it closed."""
        self.refusing = for_good

        async def drop():
            writers, self.writers = self.writers, []
            for w in writers:
                w.transport.abort()
            return len(writers)
        return asyncio.run_coroutine_threadsafe(drop(), self.loop).result(10)


class Pane:
    """The game in a tmux server of its own, its output and status kept in the pane."""

    def __init__(self, name, url, extra_env=()):
        self.name = name
        self.tries = 0
        self.folder = os.path.join(work, name)
        os.makedirs(os.path.join(self.folder, 'home'))
        self.data = os.path.join(self.folder, 'data')
        script = os.path.join(self.folder, 'run.sh')
        env = ' '.join(extra_env)
        with open(script, 'w') as f:
            f.write(f'cd "{self.folder}"\n'
                    f'HOME="{self.folder}/home" XDG_DATA_HOME="{self.folder}/home/.local/share" {env} '
                    f'"{game}" --terminal --mute --data-dir "{self.data}" --live "{url}" --name "{name}" 2>&1\n'
                    'echo "== status $? =="\nexec sleep 600\n')
        os.chmod(script, 0o755)
        self.script = script

    def tm(self, *args, **kw):
        return subprocess.run(['tmux', '-L', self.sock, *args], capture_output=True, text=True, **kw)

    def start(self):
        # Each game on a tmux server of its own: a client that reached a
        # killed server's socket while it shut down would fail.
        self.tries += 1
        self.sock = f'sq-native-live-{self.name}-{os.getpid()}-{self.tries}'
        servers.append(self.sock)
        os.makedirs(self.data, exist_ok=True)
        self.tm('-f', '/dev/null', 'new-session', '-d', '-x', '80', '-y', '30', '-e', 'LC_ALL=C.UTF-8',
                '-e', 'TERM=tmux-256color', self.script, check=True)

    def text(self):
        return self.tm('capture-pane', '-p', '-J', '-S', '-60').stdout

    def wait_for(self, what, seconds=10):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if what in self.text():
                return
            time.sleep(0.05)
        raise AssertionError(f'never showed {what!r}:\n{self.text()}')

    def keys(self, *keys):
        self.tm('send-keys', *keys, check=True)

    def kill(self):
        self.tm('kill-server')

    def play(self, during=None, at_result=None):
        """A live run played to its end and the program's ending read; the
        pane's last text. `during` is called 3 s into the game, `at_result`
        once the result shows."""
        for _ in range(4):
            self.start()
            self.wait_for('Shimmerquestling!')
            self.keys('x')
            self.wait_for('Need help? Type H')
            self.keys('P')
            self.wait_for('Crystals:')
            if during:
                threading.Timer(3, during).start()
            if subprocess.run([sys.executable, player, self.sock, '--one-at-a-time']).returncode == 0:
                break
            self.kill()  # a board with a crystal no path reaches: another run is dealt
            during = None
        else:
            raise AssertionError('no dealt board could be finished')
        # Each key at a person's pace: the result may already say
        # "Press any key", and two keys 8 ms apart are no person's.
        self.wait_for('It took you')
        if at_result:
            at_result()
        time.sleep(0.5)
        self.keys('Enter')
        self.wait_for('Press any key to continue')
        time.sleep(0.5)
        self.keys('Enter')
        self.wait_for('== status', 90)
        return self.text()


def around(out):
    """The kept replay's lines about the line the hall's reason names, to see why."""
    line, kept = re.search(r': line ([0-9]+):', out), re.search(r'the run is kept in (\S+);', out)
    if not line or not kept or not os.path.isfile(kept.group(1)):
        return ''
    n = int(line.group(1))
    return '\n'.join(open(kept.group(1)).read().splitlines()[max(0, n - 6):n + 1])


def witnessed(hall, name, out):
    """The game said the run was witnessed and ranked; the board lists it marked."""
    m = re.search(r'the hall witnessed the run: [0-9]+ s, rank 1 on standard board ([0-9]+)( among machine-paced runs)?', out)
    expect(m and '== status 0 ==' in out, out + around(out))
    expect('; rank 1 among witnessed runs' in out, out)
    board = ('/api/boards/machine/standard/' if m.group(2) else '/api/boards/standard/') + m.group(1)
    status, answer, _ = hall.request('GET', board + '?witnessed=1')
    expect(status == 200 and answer.get('witnessedOnly') is True, answer)
    expect([(r['name'], r['witnessed']) for r in answer['runs']] == [(name, True)], answer)
    expect(not any(f.startswith('unsubmitted-') for f in os.listdir(os.path.join(work, name, 'data'))), 'a witnessed run was kept')
    return answer['runs'][0]


def case_witnessed(hall):
    out = Pane('Ann', f'http://127.0.0.1:{hall.port}/').play()
    run = witnessed(hall, 'Ann', out)
    status, replay, _ = hall.request('GET', run['replay'])
    spread = re.search(r'# witnessed live: .*', replay)
    expect(spread, replay[-300:])
    print(f'  what the hall saw: {spread.group(0)}')


def case_resumed(hall):
    proxy = Proxy(hall.port)
    cuts = []
    pane = Pane('Cut', f'https://127.0.0.1:{proxy.port}/', [f'SSL_CERT_FILE="{proxy.cert}"'])
    out = pane.play(during=lambda: cuts.append((proxy.cut(), proxy.accepted)))
    expect(cuts and cuts[-1][0] >= 2, f'no connection was cut: {cuts}')
    expect(proxy.accepted > cuts[-1][1], f'the game never came back after the cut: {cuts}, {proxy.accepted} connections')
    run = witnessed(hall, 'Cut', out)
    status, replay, _ = hall.request('GET', run['replay'])
    dropped = re.search(r'# witnessed live: .* ([0-9.]+) s dropped', replay)
    expect(dropped and float(dropped.group(1)) > 0, replay[-300:])
    print(f'  what the hall saw: {dropped.group(0)}')


def case_lost(hall):
    proxy = Proxy(hall.port)
    url = f'https://127.0.0.1:{proxy.port}/'
    pane = Pane('Gone', url, [f'SSL_CERT_FILE="{proxy.cert}"'])
    # Cut at the result: the game ends while its connection is being taken back.
    out = pane.play(at_result=lambda: proxy.cut(for_good=True))
    expect("waiting for the hall's verdict on the live run" in out, out)
    expect('the hall did not witness the run: the connection was lost and could not be resumed within 15 s' in out, out)
    kept = re.search(r'the run is kept in (\S+); send it later with: shimmerquestling --submit (\S+) --replay (\S+)', out)
    expect(kept and kept.group(2) == url and '== status 1 ==' in out, out)
    # Sent as the line says, as an ordinary run, once the hall can be reached.
    proxy.refusing = False
    r = subprocess.run([game, '--submit', url, '--replay', kept.group(1), '--name', 'Gone'], capture_output=True, text=True,
                       timeout=60, env={**os.environ, 'SSL_CERT_FILE': proxy.cert})
    expect(r.returncode == 0 and 'the hall verified the run: ' in r.stdout, (r.returncode, r.stdout, r.stderr))
    # The hall's side: the run ends once its resume time is out.
    for _ in range(100):
        rows = hall.db.rows("SELECT state, rule FROM live_runs WHERE name = 'Gone'")
        if ('not-witnessed', 'live-dropped') in rows:
            break
        time.sleep(0.1)
    expect(('not-witnessed', 'live-dropped') in rows, rows)


def case_slowed(hall):
    pane = Pane('Slow', f'http://127.0.0.1:{hall.port}/', [f'LD_PRELOAD="{slow_clock}"'])
    out = pane.play()
    expect('the hall did not witness the run: ' in out and '(rule: live-drift)' in out, out)
    expect('== status 1 ==' in out, out)
    kept = re.search(r'the run is kept in (\S+); send it later with: shimmerquestling --submit (\S+) --replay (\S+)', out)
    expect(kept and kept.group(1) == kept.group(3) and kept.group(2) == f'http://127.0.0.1:{hall.port}/', out)
    expect(os.path.dirname(kept.group(1)) == pane.data and os.path.isfile(kept.group(1)), kept.group(1))
    expect(open(kept.group(1)).read().startswith('shimmerquestling replay '), 'the kept file is no replay')
    rows = hall.db.rows("SELECT state, rule FROM live_runs WHERE name = 'Slow'")
    expect(('not-witnessed', 'live-drift') in rows, rows)


def case_before_game(hall):
    for args, want in (([], 'could not connect to the hall at http://127.0.0.1:9/'),
                       (['--name', 'bell\a'], 'the hall would not take the name')):
        url = 'http://127.0.0.1:9/' if not args else f'http://127.0.0.1:{hall.port}/'
        started = time.monotonic()
        r = subprocess.run([game, '--terminal', '--mute', '--data-dir', os.path.join(work, 'none'), '--live', url,
                            *(args or ['--name', 'Someone'])], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=30)
        expect(r.returncode == 1 and want in r.stderr and 'no game was played' in r.stderr, (args, r.returncode, r.stderr))
        expect(not r.stdout and time.monotonic() - started < 15, (r.stdout, time.monotonic() - started))


def step(name, fn, hall):
    try:
        fn(hall)
        print(f'ok - {name}')
    except Exception:
        failures.append(name)
        print(f'FAILED - {name}')
        traceback.print_exc()


hall = Hall(program, kind)
cases = [('a live run played in the terminal is witnessed, ranked and marked', case_witnessed)]
if kind == 'sqlite':
    step('a hall that does not answer, or a name it refuses, is said before any game', case_before_game, hall)
    cases += [('over wss://, a connection cut mid-run is resumed and the run still witnessed', case_resumed),
              ('a connection that cannot be resumed leaves the run not witnessed, kept and submitted later', case_lost),
              ('under a clock at half speed the run is not witnessed, and its replay is kept', case_slowed)]
threads = [threading.Thread(target=step, args=(name, fn, hall)) for name, fn in cases]
try:
    for t in threads:
        t.start()
    for t in threads:
        t.join()
finally:
    for sock in servers:
        subprocess.run(['tmux', '-L', sock, 'kill-server'], capture_output=True)
    hall.stop()
    shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failures else 0)
