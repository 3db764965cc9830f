#!/usr/bin/python3
"""No frame without the person: the real binary in a pseudo-terminal of
80x30, its output recorded while the person makes 30 moves, then replayed
through a terminal emulator (pyte) chunk by chunk, as the program's writes
reached the terminal. Whatever a terminal could have shown after any chunk
during play must hold the person.

Usage: flicker_test.py BINARY
"""
import fcntl
import os
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

import pyte

PERSON = "\u263b"
COLUMNS, ROWS = 80, 30
PLAYFIELD_ROWS = 29  # the status line is the 30th


class Game:
    """The game on a pseudo-terminal; every chunk read from it is kept with its time."""

    def __init__(self, binary, directory):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # The best times stay in the scratch folder, never the home's.
        env.update(TERM="xterm-256color", LC_ALL="C.UTF-8", SDL_AUDIODRIVER="dummy",
                   XDG_DATA_HOME=os.path.join(directory, "data"))
        self.proc = subprocess.Popen(
            [os.path.abspath(binary), "--terminal"], stdin=slave, stdout=slave, stderr=slave, env=env,
            start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0),
            cwd=directory)
        os.close(slave)
        self.fd = master
        self.chunks = []
        self.screen = pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)

    def read(self, seconds):
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0:
            if not select.select([self.fd], [], [], left)[0]:
                break
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            self.chunks.append(data)
            self.stream.feed(data)

    def wait_for(self, text, seconds=8):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if any(text in line for line in self.screen.display):
                return
            self.read(0.05)
        fail(f"never showed: {text}\n" + "\n".join(self.screen.display))

    def send(self, key):
        os.write(self.fd, key.encode())


def fail(message):
    print(f"FAIL (flicker): {message}", file=sys.stderr)
    sys.exit(1)


def person_at(screen):
    for r, line in enumerate(screen.display[:PLAYFIELD_ROWS]):
        c = line.find(PERSON)
        if c >= 0:
            return (r + 1, c + 1)
    return None


def main(directory):
    game = Game(sys.argv[1], directory)
    try:
        game.wait_for("Shimmerquestling!")
        game.send("x")  # taken once the jingle has played
        game.wait_for("Need help? Type H")
        game.send("P")
        game.wait_for("Crystals:")
        game.wait_for(PERSON)
        game.read(0.2)
        first = len(game.chunks)
        # Thirty moves, right, left, down and up in turn, as a held key
        # would give them; a move into a wall erases and draws on one cell.
        for i in range(30):
            game.send("6428"[i % 4])
            game.read(0.05)
        game.read(0.3)
        last = len(game.chunks)
        game.send("\x11")  # Ctrl+Q
        game.read(2)
    finally:
        if game.proc.poll() is None:
            game.proc.kill()
        game.proc.wait()

    screen = pyte.Screen(COLUMNS, ROWS)
    stream = pyte.ByteStream(screen)
    for chunk in game.chunks[:first]:
        stream.feed(chunk)
    places = {person_at(screen)}
    for n, chunk in enumerate(game.chunks[first:last]):
        stream.feed(chunk)
        place = person_at(screen)
        if place is None:
            fail(f"after chunk {n} of {last - first} ({chunk!r}) the board shows no person")
        places.add(place)
    if last - first < 10:
        fail(f"only {last - first} chunks of output for 30 moves")
    if len(places) < 2:
        fail(f"the person never moved from {places}")
    print(f"ok: flicker ({last - first} chunks, the person seen on {len(places)} cells, never missing)")


with tempfile.TemporaryDirectory(prefix="sq-flicker.") as scratch:
    main(scratch)
