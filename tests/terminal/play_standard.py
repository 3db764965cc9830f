#!/usr/bin/env python3
"""Plays the standard game in a tmux pane to its result, as a player would:
reads the board from the pane, walks the person to the nearest crystal it can
reach, and again, until the result "It took you ..." shows.

Usage: play_standard.py SOCKET. Exit status 0 at the result, 3 when a crystal
is left that no path reaches (the board cannot be finished), 1 when the game
stopped answering.
"""
import subprocess
import sys
import time
from collections import deque

WALL, CRYSTAL, PERSON = "\u2588", "\u263c", "\u263b"
ROWS, COLUMNS = 29, 79  # the cells the person may stand on
STEPS = {"8": (-1, 0), "2": (1, 0), "4": (0, -1), "6": (0, 1)}
# Keys sent at once: well inside the game's 15-key buffer.
CHUNK = 8


def pane(socket):
    out = subprocess.run(["tmux", "-L", socket, "capture-pane", "-p"], capture_output=True, text=True, check=True)
    lines = out.stdout.split("\n")
    return [(lines[r] if r < len(lines) else "").ljust(80) for r in range(30)]


def finished(lines):
    return lines[0].startswith("It took you")


def person_at(lines):
    for r in range(ROWS):
        c = lines[r].find(PERSON)
        if 0 <= c < COLUMNS:
            return r, c
    return None


def route(lines, start):
    """Keys to the nearest reachable crystal, [] when no crystal is left, None when one is walled in."""
    came = {start: None}
    todo = deque([start])
    while todo:
        cell = todo.popleft()
        r, c = cell
        if lines[r][c] == CRYSTAL:
            keys = []
            while came[cell] is not None:
                cell, key = came[cell]
                keys.append(key)
            return keys[::-1]
        for key, (dr, dc) in STEPS.items():
            nr, nc = r + dr, c + dc
            if 0 <= nr < ROWS and 0 <= nc < COLUMNS and (nr, nc) not in came and lines[nr][nc] != WALL:
                came[(nr, nc)] = (cell, key)
                todo.append((nr, nc))
    return None if any(CRYSTAL in line for line in lines[:ROWS]) else []


def main():
    socket = sys.argv[1]
    deadline = time.monotonic() + 40
    while time.monotonic() < deadline:
        lines = pane(socket)
        if finished(lines):
            return 0
        start = person_at(lines)
        keys = route(lines, start) if start else []
        if keys is None:
            print("a crystal no path reaches", file=sys.stderr)
            return 3
        if not keys:
            time.sleep(0.02)  # the person is being redrawn, or the result is coming
            continue
        keys = keys[:CHUNK]
        r, c = start
        for key in keys:
            r, c = r + STEPS[key][0], c + STEPS[key][1]
        subprocess.run(["tmux", "-L", socket, "send-keys", "-l", "".join(keys)], check=True)
        # Wait for the person to arrive (or the result, after the last crystal).
        for _ in range(150):
            lines = pane(socket)
            if finished(lines) or person_at(lines) == (r, c):
                break
            time.sleep(0.02)
    print("the game stopped answering", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
