#!/usr/bin/env python3
# The hall behind a real nginx running the site sample the package ships:
# TLS ended by nginx, plain HTTP sent on to HTTPS, a submission through it
# stored, the client's address as nginx saw it in the hall's log whatever
# X-Forwarded-For the client sent, an oversized body stopped at nginx, and
# the metrics' path closed.
# Usage: nginx_test.py HALL_PROGRAM MAKE_RUNS SITE_SAMPLE. Exit status 77
# (skipped) without nginx or openssl.
import http.client
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hall_support import Hall, make_runs  # noqa: E402

program, maker, sample = sys.argv[1:4]
nginx = shutil.which('nginx') or ('/usr/sbin/nginx' if os.path.exists('/usr/sbin/nginx') else None)
if not nginx or not shutil.which('openssl'):
    print('SKIPPED: nginx or openssl is missing (scripts/setup installs nginx)')
    sys.exit(77)


def free_port():
    # A port the system picks, handed to nginx, which takes a number in its configuration.
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def expect(cond, what):
    if not cond:
        raise AssertionError(what)


folder = tempfile.mkdtemp(prefix='sq-hall-nginx-')
os.chmod(folder, 0o700)
as_user = []
if os.getuid() == 0:  # nginx as an unprivileged user, as the hall
    shutil.chown(folder, 'nobody', 'nogroup')
    as_user = ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups', '--']
hall = Hall(program, 'sqlite', ['--trusted-proxy', '127.0.0.1'])
proc = None
try:
    subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost',
                    '-addext', 'subjectAltName=DNS:localhost', '-days', '1',
                    '-keyout', f'{folder}/key.pem', '-out', f'{folder}/cert.pem'], check=True, capture_output=True)
    plain, tls = free_port(), free_port()
    site = open(sample).read()
    site = site.replace('server 127.0.0.1:8080;', f'server 127.0.0.1:{hall.port};')
    site = re.sub(r'^\s*listen \[::\].*\n', '', site, flags=re.M)
    site = site.replace('listen 80;', f'listen 127.0.0.1:{plain};')
    site = site.replace('listen 443 ssl', f'listen 127.0.0.1:{tls} ssl')
    site = re.sub(r'ssl_certificate .*;', f'ssl_certificate {folder}/cert.pem;', site)
    site = re.sub(r'ssl_certificate_key .*;', f'ssl_certificate_key {folder}/key.pem;', site)
    expect(f'127.0.0.1:{tls} ssl' in site and f'127.0.0.1:{hall.port}' in site, 'the sample changed shape')
    with open(f'{folder}/site.conf', 'w') as f:
        f.write(site)
    temp = ' '.join(f'{k}_temp_path {folder}/{k};' for k in ['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'])
    with open(f'{folder}/nginx.conf', 'w') as f:
        f.write(f'pid {folder}/nginx.pid;\nerror_log {folder}/error.log;\ndaemon off;\nevents {{}}\n'
                f'http {{\n  access_log {folder}/access.log;\n  {temp}\n  include {folder}/site.conf;\n}}\n')
    for name in os.listdir(folder):
        if os.getuid() == 0:
            shutil.chown(os.path.join(folder, name), 'nobody', 'nogroup')
    proc = subprocess.Popen([*as_user, nginx, '-e', f'{folder}/error.log', '-p', folder, '-c', f'{folder}/nginx.conf'],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for _ in range(100):
        try:
            socket.create_connection(('127.0.0.1', tls), timeout=1).close()
            break
        except OSError:
            if proc.poll() is not None:
                raise RuntimeError(f'nginx did not start: {proc.stderr.read()}')
            time.sleep(0.05)

    context = ssl.create_default_context(cafile=f'{folder}/cert.pem')

    def through(method, path, body=None, headers=None):
        # From 127.0.0.2: an address of this machine that is not the one nginx passes requests on from.
        c = http.client.HTTPSConnection('localhost', tls, context=context, timeout=30, source_address=('127.0.0.2', 0))
        c.request(method, path, body=body, headers=headers or {})
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, data

    c = http.client.HTTPConnection('127.0.0.1', plain, timeout=10)
    c.request('GET', '/api/boards/standard')
    r = c.getresponse()
    expect(r.status == 301 and r.getheader('Location') == f'https://127.0.0.1/api/boards/standard',
           (r.status, r.getheader('Location')))
    c.close()

    replay = make_runs(maker, 1)[0]
    status, data = through('POST', '/api/runs', json.dumps({'name': 'Proxied', 'replay': replay}),
                           {'Content-Type': 'application/json', 'X-Forwarded-For': '6.6.6.6'})
    expect(status == 201, (status, data))
    run = json.loads(data)
    status, data = through('GET', f"/api/runs/{run['id']}")
    expect(status == 200 and data.decode() == replay, status)
    status, data = through('GET', run['boardPath'])
    expect(status == 200 and [r['name'] for r in json.loads(data)['runs']] == ['Proxied'], data)
    status, _ = through('POST', '/api/runs', b'x' * (300 << 10), {'Content-Type': 'application/json'})
    expect(status == 413, status)
    status, _ = through('GET', '/metrics')
    expect(status == 404, status)
    hall.log.flush()
    with open(hall.log.name) as f:
        lines = [json.loads(line) for line in f if line.strip()]
    posts = [line for line in lines if line['method'] == 'POST']
    expect(len(posts) == 1 and posts[0]['address'] == '127.0.0.2' and posts[0]['status'] == 201, posts)
    print('ok - the hall behind nginx: TLS, buffering, the client\'s address, the limits')
finally:
    if proc:
        proc.terminate()
        proc.wait(10)
    hall.stop()
    shutil.rmtree(folder, ignore_errors=True)
