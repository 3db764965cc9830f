#!/usr/bin/python3
"""Key to person visible in the new cell, from outside the program: the
terminal's output stream as tmux relayed it (recorded by this script's
`record` mode, each chunk with the time it arrived) is replayed through a
terminal emulator (pyte); for each key typed (its time from the sender) the
figure is the time of the first chunk after it that shows the person on
another cell. A key's time is when the program found its input waiting
(the latency log's key_arrived_unix_ns lines), or, from a log without
them, when the sender sent it (a file of times, one a line). A key the
person did not move for before the next key (a move into a wall) is
counted apart.

  person_latency.py record FILE     # stdin: the stream (tmux pipe-pane)
  person_latency.py measure STREAM KEYS LOG  # prints: p50_ms p99_ms timed unmoved
"""
import os
import sys
import time

PERSON = "\u263b"
COLUMNS, ROWS, PLAYFIELD_ROWS = 80, 30, 29


def record(path):
    with open(path, "wb") as out:
        while True:
            data = os.read(0, 65536)
            if not data:
                return
            out.write(b"%.6f %d\n" % (time.time(), len(data)) + data)
            out.flush()


def chunks(path):
    with open(path, "rb") as f:
        while header := f.readline():
            when, size = header.split()
            yield float(when), f.read(int(size))


def person_at(screen):
    for r, line in enumerate(screen.display[:PLAYFIELD_ROWS]):
        c = line.find(PERSON)
        if c >= 0:
            return (r, c)
    return None


def percentile(values, p):
    return values[min(len(values) - 1, max(0, int(len(values) * p + 0.999999) - 1))]


def key_times(keys_path, log_path):
    arrived = [int(line.split()[1]) / 1e9 for line in open(log_path) if line.startswith("key_arrived_unix_ns ")]
    if arrived:
        return arrived
    return [float(line) for line in open(keys_path) if line.strip()]


def measure(stream_path, keys_path, log_path):
    import pyte

    screen = pyte.Screen(COLUMNS, ROWS)
    stream = pyte.ByteStream(screen)
    # Where the person stood after each chunk, with the chunk's time.
    places = []
    for when, data in chunks(stream_path):
        stream.feed(data)
        places.append((when, person_at(screen)))
    keys = key_times(keys_path, log_path)
    latencies, unmoved, i = [], 0, 0
    for k, sent in enumerate(keys):
        following = keys[k + 1] if k + 1 < len(keys) else float("inf")
        while i < len(places) and places[i][0] <= sent:
            i += 1
        before = places[i - 1][1] if i > 0 else None
        moved = next((when for when, place in places[i:] if when < following and place not in (None, before)), None)
        if before is None or moved is None:
            unmoved += 1
        else:
            latencies.append((moved - sent) * 1000)
    latencies.sort()
    if not latencies:
        print("- - 0", unmoved)
    else:
        print("%.3f %.3f %d %d" % (percentile(latencies, 0.50), percentile(latencies, 0.99), len(latencies), unmoved))


if sys.argv[1] == "record":
    record(sys.argv[2])
else:
    measure(sys.argv[2], sys.argv[3], sys.argv[4])
