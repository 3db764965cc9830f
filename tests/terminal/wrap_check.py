#!/usr/bin/env python3
"""Reads what the game wrote to a terminal that wraps at once (automatic
margins without the delayed wrap) of 80x30, and says whether any of it
scrolled that terminal: a character written in the bottom-right cell, or a
line feed on the last row. Usage: wrap_check.py FILE; exit status 1 when
something scrolled. With --frame-ended it says instead whether the board's
frame has been written to its end (its last row, the status line, filled up
to the bottom-right cell): exit status 1 while it has not.
"""
import re
import sys

ROWS, COLUMNS = 30, 80
frame_ended = sys.argv[1] == "--frame-ended"
data = open(sys.argv[-1], "rb").read().decode("utf-8", errors="replace")
status_line = data.find("Crystals:")
last_row_filled = False
row = column = 0
scrolls = []
i = 0
while i < len(data):
    ch = data[i]
    if ch == "\x1b":
        m = re.compile(r"\x1b\[([0-9;?]*)([ -/]*)([@-~])").match(data, i)
        if m:
            params, final = m.group(1), m.group(3)
            numbers = [int(p) if p.isdigit() else 0 for p in params.lstrip("?").split(";")] if params else []
            count = max(numbers[0] if numbers else 1, 1)
            if final in "Hf":
                row = count - 1
                column = max(numbers[1] if len(numbers) > 1 else 1, 1) - 1
            # The relative moves stop at the screen's edges and never scroll.
            elif final == "A":
                row = max(row - count, 0)
            elif final == "B":
                row = min(row + count, ROWS - 1)
            elif final == "C":
                column = min(column + count, COLUMNS - 1)
            elif final == "D":
                column = max(column - count, 0)
            elif final == "G":
                column = min(count, COLUMNS) - 1
            elif final == "d":
                row = min(count, ROWS) - 1
            i = m.end()
        else:
            i += 3 if i + 1 < len(data) and data[i + 1] in "()*+" else 2
        continue
    i += 1
    if ch == "\r":
        column = 0
    elif ch == "\n":
        if row == ROWS - 1:
            scrolls.append(f"a line feed on the last row at byte {i}")
        row = min(row + 1, ROWS - 1)
    elif ch == "\b":
        column = max(column - 1, 0)
    elif ch >= " ":
        if row == ROWS - 1 and column == COLUMNS - 2 and 0 <= status_line < i:
            last_row_filled = True
        if row == ROWS - 1 and column == COLUMNS - 1:
            scrolls.append(f"{ch!r} written in the bottom-right cell at byte {i}")
        column += 1
        if column == COLUMNS:
            column = 0
            row = min(row + 1, ROWS - 1)
if frame_ended:
    sys.exit(0 if last_row_filled else 1)
if scrolls:
    print("the terminal scrolled: " + "; ".join(scrolls[:3]), file=sys.stderr)
    sys.exit(1)
