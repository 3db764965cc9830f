# What the hall's tests share: replays of finished games, the service
# started as an unprivileged user on a free port, requests to it, and a look
# straight into its database (SQLite or PostgreSQL) to see what is stored.
import atexit
import base64
import datetime
import http.client
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import time
import zlib


def squeeze(text):
    """The page's compressed form of a replay: raw deflate in base64url."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    raw = c.compress(text.encode()) + c.flush()
    return base64.urlsafe_b64encode(raw).decode().rstrip('=')


def make_runs(maker, count, first=0, daily=None, machine=False, start=None, board=None):
    """`count` replays of finished standard games, as texts: at a person's
    pace unless `machine`; each on a board of its own unless `start` (a time
    of day) puts them all on the one board it gives, or `board` on numbered board `board`."""
    folder = tempfile.mkdtemp(prefix='sq-hall-runs-')
    try:
        args = [maker, folder, str(count), str(first)] + (['--daily', daily] if daily else [])
        args += (['--machine'] if machine else []) + (['--start', str(start)] if start is not None else [])
        args += ['--board', str(board)] if board is not None else []
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        return [open(os.path.join(folder, f'run-{i}.sqr')).read() for i in range(count)]
    finally:
        shutil.rmtree(folder)


def shifted(replay, seconds):
    """The replay with every moment moved by `seconds`: the same run, made to look new."""
    out = []
    for line in replay.splitlines():
        words = line.split(' ')
        if words[0] in ('key', 'clock', 'break', 'quit'):
            words[1] = '%.6f' % (float(words[1]) + seconds)
        out.append(' '.join(words))
    return '\n'.join(out) + '\n'


def today(days=0):
    return (datetime.datetime.now(datetime.timezone.utc).date() + datetime.timedelta(days=days)).isoformat()


class Database:
    """The database a service uses, opened by the test to look at it."""

    def __init__(self, kind, folder, fresh=True):
        self.kind = kind
        if kind == 'sqlite':
            self.path = os.path.join(folder, 'hall.sqlite3')
            self.option = []  # the data folder's default
        else:
            self.url = os.environ['SQ_TEST_POSTGRES']
            self.option = ['--database', self.url]
            if fresh:  # a PostgreSQL database outlives its services: each test starts from none
                self.rows('DROP TABLE IF EXISTS best, best_witnessed, boards, live_runs, runs, schema_migrations, '
                          'hidden_names, moderation_log, board_stamp')

    def rows(self, sql):
        if self.kind == 'sqlite':
            if not os.path.exists(self.path):
                return []
            db = sqlite3.connect(self.path)  # closed here: a connection left open keeps its file busy
            try:
                rows = [tuple(str(v) for v in r) for r in db.execute(sql).fetchall()]
                db.commit()  # a statement that writes is kept, as psql keeps it
                return rows
            finally:
                db.close()
        out = subprocess.run(['psql', '-X', '-q', '-At', '-F', '\t', '-v', 'ON_ERROR_STOP=1', self.url, '-c', sql],
                             check=True, capture_output=True, text=True).stdout
        return [tuple(line.split('\t')) for line in out.splitlines() if line]

    def count(self, table='runs'):
        try:
            return int(self.rows(f'SELECT count(*) FROM {table}')[0][0])
        except (sqlite3.OperationalError, subprocess.CalledProcessError):
            return 0  # not made yet


class Hall:
    """The service, started as root dropping to nobody, on a free port."""

    def __init__(self, program, kind, extra=(), folder=None, fresh=True):
        self.program = program
        self.owns_folder = folder is None  # a second process on another's folder leaves it alone
        self.folder = folder or tempfile.mkdtemp(prefix='sq-hall-')
        os.chmod(self.folder, 0o700)
        if os.getuid() == 0:
            shutil.chown(self.folder, 'nobody', 'nogroup')
        self.db = Database(kind, self.folder, fresh)
        self.extra = list(extra)
        self.process = None
        atexit.register(self.stop)  # a test that fails half-way leaves no service behind
        self.start()

    def start(self):
        user = ['--user', 'nobody'] if os.getuid() == 0 else []
        if not hasattr(self, 'log'):  # one log for every start of this service
            self.log = tempfile.NamedTemporaryFile('a+', prefix='sq-hall-log-', delete=False)
        self.process = subprocess.Popen(
            [self.program, '--port', '0', '--data-dir', self.folder, *user, *self.db.option, *self.extra],
            stdout=self.log, stderr=subprocess.PIPE, text=True)
        # A service that neither says it serves nor exits within 30 s is a
        # failure now, not a wait for the test's own timeout.
        import select
        ready, _, _ = select.select([self.process.stderr], [], [], 30)
        if not ready:
            self.process.kill()
            raise RuntimeError('the hall neither started nor exited within 30 s')
        line = self.process.stderr.readline()
        if 'serving http://' not in line:
            raise RuntimeError(f'the hall did not start: {line}{self.process.stderr.read()}')
        self.port = int(line.split('http://')[1].split('/')[0].split(':')[1])
        self.metrics_port = int(line.split('metrics at http://')[1].split('/')[0].split(':')[1]) if 'metrics at http://' in line else None

    def kill(self, sig=signal.SIGKILL):
        self.process.send_signal(sig)
        self.process.wait(10)
        self.process.stderr.close()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.kill(signal.SIGTERM)
        if self.owns_folder:
            shutil.rmtree(self.folder, ignore_errors=True)
        try:
            os.remove(self.log.name)
        except OSError:
            pass

    def request(self, method, path, body=None, headers=None, timeout=30):
        c = http.client.HTTPConnection('127.0.0.1', self.port, timeout=timeout)
        try:
            data = body.encode() if isinstance(body, str) else body
            c.request(method, path, body=data, headers=headers or {})
            r = c.getresponse()
            raw = r.read()
            kind = r.getheader('Content-Type', '')
            return r.status, (json.loads(raw) if kind.startswith('application/json') else raw.decode()), r
        finally:
            c.close()

    def submit(self, name, replay=None, compressed=None):
        fields = {'name': name}
        if replay is not None:
            fields['replay'] = replay
        if compressed is not None:
            fields['compressed'] = compressed
        return self.request('POST', '/api/runs', json.dumps(fields), {'Content-Type': 'application/json'})

    def raw(self, data, wait=0.0, read_for=10.0):
        """Sends bytes as they are, then reads the answer until the service closes; (bytes, seconds until closed)."""
        s = socket.create_connection(('127.0.0.1', self.port))
        s.settimeout(read_for)
        started = time.monotonic()
        s.sendall(data)
        time.sleep(wait)
        got = b''
        try:
            while True:
                part = s.recv(65536)
                if not part:
                    break
                got += part
        except socket.timeout:
            pass
        s.close()
        return got, time.monotonic() - started
